#include <string>
#include <vector>

#include "app/stats/chart_frame.h"
#include "shared/lower_case.h"
#include "shared/text_helpers.h"

// The websites or applications with the most time in the range, or those whose name holds a search
// text: one series per name, then one for everything else.
namespace stillmoor::stats::chart {
namespace {

constexpr std::string_view kGroupByDay = " GROUP BY strftime('%Y-%m-%d', date, 'unixepoch')";
// A website's name: its domain up to the first "/".
constexpr std::string_view kDomainName = "SUBSTR(domain, 0, IFNULL(NULLIF(INSTR(domain, '/'),0),LENGTH(domain)+1))";
// An application's name: its key after the last "/".
constexpr std::string_view kFileName = "REPLACE(file, RTRIM(file, REPLACE(file, '/', '')), '')";

struct Family {
    bool web;
    std::string_view table;
    std::string_view alias;
    std::string_view otherLabel;
};

const Family kWebsites{true, "stats", "fdomain", "all other websites"};
const Family kApplications{false, "statsApp", "ffile", "all other apps"};

std::string listHead(const Family& family, bool fileMode) {
    if (family.web && fileMode) return "SELECT domain as fdomain FROM stats WHERE ";
    if (family.web) return "SELECT " + std::string(kDomainName) + " as fdomain FROM stats WHERE ";
    return "SELECT " + std::string(kFileName) + " AS ffile FROM statsApp WHERE ";
}

// The name compared by the name and closing queries: in file mode the whole domain.
std::string_view nameExpression(const Family& family, bool fileMode) {
    if (family.web) return fileMode ? "domain" : kDomainName;
    return kFileName;
}

// " IN (?, ?)" over `values`; one empty text when there are none, which no name but the empty one
// equals.
std::string inList(const std::vector<std::string>& values, std::vector<SqlValue>& bindings) {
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

const Block* namedBlock(const ChartContext& context, std::string_view name) {
    if (!context.settings) return nullptr;
    auto found = context.settings->blocks.find(std::string(name));
    return found == context.settings->blocks.end() ? nullptr : &found->second;
}

// Website entries that name a whole host: no wildcard, no path.
std::vector<std::string> plainDomainEntries(const std::vector<std::string>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        if (entry.find('*') == std::string::npos && entry.find('/') == std::string::npos) result.push_back(entry);
    }
    return result;
}

std::string afterLast(std::string_view text, char separator) {
    auto at = text.rfind(separator);
    return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

// The names the block's application entries give: bundle identifiers of "app:" entries, then the
// file names of "file:" entries (the text after the prefix when it holds no "/").
std::vector<std::string> applicationNames(const std::vector<std::string>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        if (startsWith(entry, Prefix{"app:"})) result.push_back(afterLast(entry, ':'));
    }
    for (const auto& entry : entries) {
        if (startsWith(entry, Prefix{"file:"})) result.push_back(afterLast(std::string_view(entry).substr(5), '/'));
    }
    return result;
}

// Narrows the list query to the names of the block that `chartOptions` names. A block that does
// not exist lists nothing, like a block without such entries.
std::string blockFilter(const ChartFrame& frame, const Family& family, std::vector<SqlValue>& bindings) {
    if (frame.chartOptions() == "all") return "";
    std::vector<std::string> names;
    if (const Block* block = namedBlock(frame.context(), frame.chartOptions()))
        names = family.web ? plainDomainEntries(block->web) : applicationNames(block->apps);
    for (auto& name : names) name = localeLowerCased(name);
    return " AND " + std::string(family.alias) + inList(names, bindings);
}

std::vector<std::string> listNames(const std::shared_ptr<Database>& database, const ChartStatement& statement) {
    std::vector<std::string> names;
    if (!database) return names;
    // A list query that fails, also part-way through its rows, lists nothing.
    const SqlResult result = database->run(statement.sql, statement.bindings);
    if (!result.ok()) return names;
    for (const SqlRow& row : result.rows) {
        if (row.empty()) continue;
        if (const auto* name = std::get_if<std::string>(&row[0])) names.push_back(*name);
    }
    return names;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return afterLast(path, '/');
}

std::string applicationLabel(const ChartContext& context, const std::string& name) {
    if (!context.workspace) return name;
    auto path = context.workspace->applicationPathForBundleIdentifier(name);
    return path ? lastPathComponent(*path) : name;
}

std::optional<double> dayMinutes(const SqlRow& row) {
    auto seconds = numberAt(row, 1);
    if (!seconds) return std::nullopt;
    return minutesRounded(*seconds);
}

void buildNamedSeries(ChartFrame& frame, const Family& family, const std::shared_ptr<Database>& database,
                      const std::vector<std::string>& names, bool fileMode) {
    const std::string head = "SELECT date, SUM(seconds) AS fsum FROM " + std::string(family.table) + " WHERE ";
    const std::string name = std::string(nameExpression(family, fileMode));
    for (std::size_t i = 0; i < names.size(); ++i) {
        Series series = frame.newSeries();
        ChartStatement statement = frame.rangeStatement(head, true);
        statement.sql += " AND " + name + " = ?" + std::string(kGroupByDay);
        statement.bindings.emplace_back(names[i]);
        if (!frame.fill(series, database, statement, dayMinutes)) continue;
        const std::string label = family.web ? names[i] : applicationLabel(frame.context(), names[i]);
        frame.finish(std::move(series), {label, kPalette[i], kPalette[i], 0});
    }

    Series others = frame.newSeries();
    ChartStatement statement = frame.rangeStatement(head, true);
    statement.sql += " AND " + name + " NOT" + inList(names, statement.bindings) + std::string(kGroupByDay);
    if (!frame.fill(others, database, statement, dayMinutes)) return;
    frame.finish(std::move(others), {std::string(family.otherLabel), frame.gridLine(), frame.gridFill(), 1});
}

}  // namespace

void topChart(ChartFrame& frame, TopChart chart) {
    const bool web = chart == TopChart::webTop5 || chart == TopChart::webTop10 || chart == TopChart::webSearch;
    const bool search = chart == TopChart::webSearch || chart == TopChart::appSearch;
    const Family& family = web ? kWebsites : kApplications;
    const std::shared_ptr<Database>& database = web ? frame.context().browser : frame.context().helper;

    std::string searchText;
    bool fileMode = false;
    if (search) {
        if (frame.chartOptions().empty()) {
            frame.append(frame.newSeries());
            return;
        }
        searchText = localeLowerCased(frame.chartOptions());
        fileMode = web && startsWith(searchText, Prefix{"file://"});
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
    list.sql += " GROUP BY " + alias + " ORDER BY SUM(seconds) DESC LIMIT " + (five ? "5" : "10");

    buildNamedSeries(frame, family, database, listNames(database, list), fileMode);
}

}  // namespace stillmoor::stats::chart
