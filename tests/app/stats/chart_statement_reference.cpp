/*
 * Computes the website and application top charts the plain way, one statement per name.
 * statementPerNameChart reads the range, builds a ChartFrame and maps the chart name to a TopChart
 * kind. statementPerNameTopChart builds a list query that picks the five or ten names with the
 * most summed seconds. That query is narrowed either by a LIKE search or by a block's names.
 * listNames runs it, then buildNamedSeries fills one day-grouped series per listed name through
 * the frame, plus one for every other name. The frame's result is encoded as JSON.
 */
#include "tests/app/stats/chart_statement_reference.h"

#include <string>
#include <vector>

#include "app/stats/chart_frame.h"
#include "shared/lower_case.h"
#include "shared/text_helpers.h"

namespace stillmoor::stats {
namespace chart {
namespace {

// The date is read as Unix seconds with no 'localtime' modifier, so SQLite forms these days in
// UTC.
constexpr std::string_view kGroupByDay = " GROUP BY strftime('%Y-%m-%d', date, 'unixepoch')";
// A website's name: its domain up to the first "/".
constexpr std::string_view kDomainName = "SUBSTR(domain, 0, IFNULL(NULLIF(INSTR(domain, '/'),0),LENGTH(domain)+1))";
// An application's name: its key after the last "/".
constexpr std::string_view kFileName = "REPLACE(file, RTRIM(file, REPLACE(file, '/', '')), '')";

// What the queries need about one table: whether its names are web domains, the table, the alias
// the list query gives its name column, and the label for the rest.
struct Family {
    bool web;
    std::string_view table;
    std::string_view alias;
    std::string_view otherLabel;
};

const Family kWebsites{true, "stats", "fdomain", "all other websites"};
const Family kApplications{false, "statsApp", "ffile", "all other apps"};

// In file mode websites are listed by their whole domain, because cutting at the first '/' would
// merge every local file under one name.
std::string listHead(const Family& family, bool fileMode) {
    if (family.web && fileMode) return "SELECT domain as fdomain FROM stats WHERE ";
    if (family.web) return "SELECT " + std::string(kDomainName) + " as fdomain FROM stats WHERE ";
    return "SELECT " + std::string(kFileName) + " AS ffile FROM statsApp WHERE ";
}

// The name compared by the name and closing queries: in file mode the whole domain.
std::string_view nameExpression(const Family& family, bool fileMode) {
    // Must match the expression listHead lists by, so each listed name is compared in the form it
    // was read.
    if (family.web) return fileMode ? "domain" : kDomainName;
    return kFileName;
}

// " IN (?, ?)" over `values`; one empty text when there are none, which no name but the empty one
// equals.
std::string inList(const std::vector<std::string>& values, std::vector<shared::SqlValue>& bindings) {
    // Bindings are appended to the caller's vector, so this text must land after every earlier '?'
    // in the statement; three values give " IN (?, ?, ?)" and three bindings.
    std::string text = " IN (";
    if (values.empty()) {
        bindings.emplace_back(std::string());
        return text + "?)";
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += i == 0 ? "?" : ", ?";
        bindings.emplace_back(values[i]);
    }
    return text + ")";
}

// Narrows the list query to the names of the block that `chartOptions` names.
std::string blockFilter(const ChartFrame& frame, const Family& family, std::vector<shared::SqlValue>& bindings) {
    // 'all' leaves the list query unfiltered.
    if (frame.chartOptions() == "all") return "";
    const auto names = blockListNames(frame.context(), frame.chartOptions(), family.web);
    // Block names are matched against the alias, the already cut name, not the raw column.
    return " AND " + std::string(family.alias) + inList(names, bindings);
}

// Keeps each row's first value when it is text; rows with no columns or a non-text first value,
// such as bytes, are skipped. No database gives an empty list.
std::vector<std::string> listNames(const std::shared_ptr<shared::Database>& database, const ChartStatement& statement) {
    std::vector<std::string> names;
    if (!database) return names;
    // A list query that fails, also part-way through its rows, lists nothing.
    const shared::SqlResult result = database->run(statement.sql, statement.bindings);
    if (!result.ok()) return names;
    for (const shared::SqlRow& row : *result) {
        if (row.empty()) continue;
        if (const auto* name = std::get_if<std::string>(&row[0])) names.push_back(*name);
    }
    return names;
}

// Column 1 is the fsum of the day query; a row where numberAt finds no number gives no value.
std::optional<double> dayMinutes(const shared::SqlRow& row) {
    auto seconds = numberAt(row, 1);
    if (!seconds) return std::nullopt;
    return minutesRounded(*seconds);
}

// Series follow list order, and each takes its palette colour by index. A name whose fill fails is
// skipped but keeps its index, so colours stay tied to rank.
void buildNamedSeries(ChartFrame& frame, const Family& family, const std::shared_ptr<shared::Database>& database,
                      const std::vector<std::string>& names, bool fileMode) {
    const std::string head = "SELECT date, SUM(seconds) AS fsum FROM " + std::string(family.table) + " WHERE ";
    const std::string name = std::string(nameExpression(family, fileMode));
    for (std::size_t i = 0; i < names.size(); ++i) {
        Series series = frame.newSeries();
        ChartStatement statement = frame.rangeStatement(head, true);
        // The name goes in as a binding, and the day grouping has to come after every WHERE
        // condition.
        statement.sql += " AND " + name + " = ?" + std::string(kGroupByDay);
        statement.bindings.emplace_back(names[i]);
        if (!frame.fill(series, database, statement, dayMinutes)) continue;
        const std::string label = family.web ? names[i] : applicationLabel(frame.context(), names[i]);
        frame.finish(std::move(series), {label, kPalette[i], kPalette[i], 0});
    }

    Series others = frame.newSeries();
    ChartStatement statement = frame.rangeStatement(head, true);
    // With no names listed, the empty-text binding makes this match every name but the empty one.
    statement.sql += " AND " + name + " NOT" + inList(names, statement.bindings) + std::string(kGroupByDay);
    if (!frame.fill(others, database, statement, dayMinutes)) return;
    // The rest takes the frame's grid colours instead of a palette entry.
    frame.finish(std::move(others), {std::string(family.otherLabel), frame.gridLine(), frame.gridFill(), 1});
}

void statementPerNameTopChart(ChartFrame& frame, TopChart chart) {
    const bool web = chart == TopChart::webTop5 || chart == TopChart::webTop10 || chart == TopChart::webSearch;
    const bool search = chart == TopChart::webSearch || chart == TopChart::appSearch;
    const Family& family = web ? kWebsites : kApplications;
    // Web charts read the browser database, application charts the helper one.
    const std::shared_ptr<shared::Database>& database = web ? frame.context().browser : frame.context().helper;

    std::string searchText;
    bool fileMode = false;
    if (search) {
        if (frame.chartOptions().empty()) {
            // A search with no text answers one empty series without querying.
            frame.append(frame.newSeries());
            return;
        }
        searchText = shared::localeLowerCased(frame.chartOptions());
        fileMode = web && shared::startsWith(searchText, shared::Prefix{"file://"});
    }

    ChartStatement list = frame.rangeStatement(listHead(family, fileMode), true);
    const std::string alias(family.alias);
    if (search) {
        // "%" and "_" in the search text keep their LIKE meaning.
        list.sql += " AND " + alias + " LIKE ?";
        list.bindings.emplace_back("%" + searchText + "%");
    } else {
        list.sql += blockFilter(frame, family, list.bindings);
    }
    const bool five = chart == TopChart::webTop5 || chart == TopChart::appTop5;
    // Only the summed seconds order the list, and five or ten names are kept.
    list.sql += " GROUP BY " + alias + " ORDER BY SUM(seconds) DESC LIMIT " + (five ? "5" : "10");

    // The listed names drive both the per-name series and the rest's NOT IN.
    buildNamedSeries(frame, family, database, listNames(database, list), fileMode);
}

}  // namespace
}  // namespace chart

std::string statementPerNameChart(const ChartContext& context, std::string_view chart, std::string_view chartOptions,
                                  std::string_view users, std::string_view startDate, std::string_view endDate) {
    using namespace chart;
    const auto range = requestRange(startDate, endDate);
    // An unreadable range answers "{}" before the chart name is looked at.
    if (!range) return "{}";
    ChartFrame frame(context, chartOptions, users, range->start, range->end);
    if (chart == "web-top5") {
        statementPerNameTopChart(frame, TopChart::webTop5);
    } else if (chart == "web-top10") {
        statementPerNameTopChart(frame, TopChart::webTop10);
    } else if (chart == "web-search-domain") {
        statementPerNameTopChart(frame, TopChart::webSearch);
    } else if (chart == "app-top5") {
        statementPerNameTopChart(frame, TopChart::appTop5);
    } else if (chart == "app-top10") {
        statementPerNameTopChart(frame, TopChart::appTop10);
    } else if (chart == "app-search-name") {
        statementPerNameTopChart(frame, TopChart::appSearch);
    } else {
        return "[]";
    }
    // A failed encoding, such as a non-finite value in any series, answers "{}".
    return encodeSeriesList(frame.result()).value_or("{}");
}

}  // namespace stillmoor::stats
