#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/stats/chart_frame.h"
#include "shared/lower_case.h"
#include "shared/period_rows.h"
#include "shared/text_helpers.h"
#include "shared/usage_statements.h"

// The websites or applications with the most time in the range, or those whose name holds a search
// text: one series per name, then one for everything else.
//
// The range's rows are read once, and each chart gives the figures that grouping them in SQL gives:
// a list grouped by name, then for each listed name and for the rest a sum per day. The name of
// each item and the day of each date come from SQLite's own expressions over the distinct values;
// the sums add the rows in the order SQLite's grouping adds them, the table's key order (date, then
// item), with plain double addition; a day reports the date of its first row, as SQLite does.
namespace stillmoor::stats::chart {
namespace {

const shared::Block* namedBlock(const ChartContext& context, std::string_view name) {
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
        if (shared::startsWith(entry, shared::Prefix{"app:"})) result.push_back(afterLast(entry, ':'));
    }
    for (const auto& entry : entries) {
        if (shared::startsWith(entry, shared::Prefix{"file:"}))
            result.push_back(afterLast(std::string_view(entry).substr(5), '/'));
    }
    return result;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return afterLast(path, '/');
}

}  // namespace

std::vector<std::string> blockListNames(const ChartContext& context, std::string_view blockName, bool web) {
    std::vector<std::string> names;
    if (const shared::Block* block = namedBlock(context, blockName))
        names = web ? plainDomainEntries(block->web) : applicationNames(block->apps);
    for (auto& name : names) name = shared::localeLowerCased(name);
    if (names.empty()) names.emplace_back();
    return names;
}

std::string applicationLabel(const ChartContext& context, const std::string& name) {
    if (!context.workspace) return name;
    auto path = context.workspace->applicationPathForBundleIdentifier(name);
    return path ? lastPathComponent(*path) : name;
}

namespace {

// A website's name: its domain up to the first "/".
constexpr std::string_view kDomainName = "SUBSTR(domain, 0, IFNULL(NULLIF(INSTR(domain, '/'),0),LENGTH(domain)+1))";
// An application's name: its key after the last "/".
constexpr std::string_view kFileName = "REPLACE(file, RTRIM(file, REPLACE(file, '/', '')), '')";
// The day the per-day sums group a row under.
constexpr std::string_view kDayText = "strftime('%Y-%m-%d', date, 'unixepoch')";

constexpr double kSecondsInADay = 86400;
// Whole seconds from 0 up to here all lie within the dates that expression reads, and any two in
// the same stretch of 86400 seconds fall on the same day.
constexpr double kPlainDatesEnd = 253402214400;  // 9999-12-31

struct Family {
    bool web;
    std::string_view table;
    std::string_view column;  // the item a row counts for
    std::string_view otherLabel;
};

const Family kWebsites{true, "stats", "domain", "all other websites"};
const Family kApplications{false, "statsApp", "file", "all other apps"};

// Values per statement when an expression is worked out over a list, well below SQLite's limit on
// bound values.
constexpr std::size_t kValuesPerStatement = 500;

// `expression` over each of `values`, which it reads as the column `column`; its own parameters
// (`parameters`) are bound before the values. Results in the order of the values; absent when a
// statement fails.
std::optional<std::vector<shared::SqlValue>> evaluateOver(shared::Database& database, std::string_view column,
                                                          std::span<const shared::SqlValue> values,
                                                          std::string_view expression,
                                                          const std::vector<shared::SqlValue>& parameters = {}) {
    std::vector<shared::SqlValue> results(values.size());
    for (std::size_t first = 0; first < values.size(); first += kValuesPerStatement) {
        const std::size_t count = std::min(kValuesPerStatement, values.size() - first);
        std::string sql = "SELECT position, " + std::string(expression) + " FROM (SELECT column1 AS " +
                          std::string(column) + ", column2 AS position FROM (VALUES ";
        for (std::size_t i = 0; i < count; ++i) sql += (i == 0 ? "(?, " : ", (?, ") + std::to_string(i) + ")";
        sql += "))";
        std::vector<shared::SqlValue> bindings = parameters;
        bindings.insert(bindings.end(), values.begin() + static_cast<std::ptrdiff_t>(first),
                        values.begin() + static_cast<std::ptrdiff_t>(first + count));
        const auto read = database.forEachRow(sql, {&bindings, 1}, [&](std::size_t, const shared::SqlColumns& row) {
            const auto position = static_cast<std::size_t>(row.integer(0));
            if (position < count) results[first + position] = row.value(1);
        });
        if (!read) return std::nullopt;
    }
    return results;
}

// SQLite's order of values: NULL, numbers, text, bytes; text and bytes by their bytes.
bool sqlLess(const shared::SqlValue& a, const shared::SqlValue& b) {
    const auto rank = [](const shared::SqlValue& value) {
        if (std::holds_alternative<std::monostate>(value)) return 0;
        if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value)) return 1;
        return std::holds_alternative<std::string>(value) ? 2 : 3;
    };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 1) return shared::statisticsNumber(a) < statisticsNumber(b);
    if (const auto* text = std::get_if<std::string>(&a)) return *text < std::get<std::string>(b);
    if (const auto* bytes = std::get_if<shared::SqlBlob>(&a)) return bytes->bytes < std::get<shared::SqlBlob>(b).bytes;
    return false;
}

const std::string* textOf(const shared::SqlValue& value) { return std::get_if<std::string>(&value); }

// Numbers a list of values by distinct value, in order of first appearance.
struct Distinct {
    std::vector<std::uint32_t> ofValue;    // for each value, its number
    std::vector<shared::SqlValue> values;  // each distinct value once
};

Distinct numberDistinct(std::vector<shared::SqlValue> values) {
    Distinct distinct;
    std::map<shared::SqlValue, std::uint32_t, decltype(&sqlLess)> seen(&sqlLess);
    distinct.ofValue.reserve(values.size());
    for (auto& value : values) {
        auto [found, added] = seen.try_emplace(value, static_cast<std::uint32_t>(distinct.values.size()));
        if (added) distinct.values.push_back(std::move(value));
        distinct.ofValue.push_back(found->second);
    }
    return distinct;
}

// The day group of each row, numbered in the order the per-day statements give their groups: by
// the day's text, rows whose date reads as no day first.
struct DayGroups {
    std::vector<std::uint32_t> ofRow;
    std::size_t count = 0;
};

std::optional<DayGroups> dayGroups(shared::Database& database, const std::vector<shared::PeriodRows::Row>& rows) {
    // Each date stands for its day by a probe with the same day text: a whole number of seconds in
    // the plain range by the start of its day, so the day is read once per day; any other date by
    // itself. The rows come by date, so equal dates are neighbours.
    std::vector<shared::SqlValue> probes;
    std::map<double, std::uint32_t> probeOf;
    std::vector<std::uint32_t> probeOfRow;
    probeOfRow.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].date == rows[i - 1].date) {
            probeOfRow.push_back(probeOfRow.back());
            continue;
        }
        const double date = rows[i].date;
        const bool plain = date >= 0 && date < kPlainDatesEnd && date == std::floor(date);
        const double probe = plain ? std::floor(date / kSecondsInADay) * kSecondsInADay : date;
        auto [found, added] = probeOf.try_emplace(probe, static_cast<std::uint32_t>(probes.size()));
        if (added) probes.emplace_back(probe);
        probeOfRow.push_back(found->second);
    }

    auto texts = evaluateOver(database, "date", probes, kDayText);
    if (!texts) return std::nullopt;
    Distinct days = numberDistinct(std::move(*texts));
    std::vector<std::uint32_t> order(days.values.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return sqlLess(days.values[a], days.values[b]); });
    std::vector<std::uint32_t> rank(order.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;

    DayGroups groups;
    groups.count = order.size();
    groups.ofRow.reserve(rows.size());
    for (std::uint32_t probe : probeOfRow) groups.ofRow.push_back(rank[days.ofValue[probe]]);
    return groups;
}

// The sum of one day group of a per-day statement: its seconds and the date of its first row, the
// row whose date the statement reports.
struct DayTotal {
    double seconds = 0;
    double date = 0;
    bool present = false;
};

// The statement's result rows, in group order, as day values in minutes. A sum that is not a
// number is NULL to SQL, and its row is passed over.
std::vector<DayValue> dayMinutes(std::span<const DayTotal> totals) {
    std::vector<DayValue> values;
    for (const DayTotal& total : totals) {
        if (total.present && !std::isnan(total.seconds)) values.push_back({total.date, minutesRounded(total.seconds)});
    }
    return values;
}

// Which names the list takes part in choosing; absent when the search's LIKE fails, which lists
// nothing.
std::optional<std::vector<char>> admittedNames(const ChartFrame& frame, const Family& family,
                                               shared::Database& database, const std::vector<shared::SqlValue>& names,
                                               const std::string* searchText) {
    std::vector<char> admitted(names.size(), 1);
    if (searchText) {
        // "%" and "_" in the search text keep their LIKE meaning.
        auto like = evaluateOver(database, "name", names, "name LIKE ?", {"%" + *searchText + "%"});
        if (!like) return std::nullopt;
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto truth = shared::statisticsNumber((*like)[i]);
            admitted[i] = truth && *truth != 0;
        }
    } else if (frame.chartOptions() != "all") {
        const std::vector<std::string> filter = blockListNames(frame.context(), frame.chartOptions(), family.web);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string* text = textOf(names[i]);
            admitted[i] = text && std::find(filter.begin(), filter.end(), *text) != filter.end();
        }
    }
    return admitted;
}

// The names with the most seconds among the admitted ones, the first `limit` of them; of those,
// the ones that are text. As the list statement gives them: its grouping takes the direction of its
// ordering, so the groups come by name descending; they are then ordered by total, most first and
// NULL last, equal totals keeping the order of the groups.
std::vector<std::string> listNames(const shared::PeriodRows& period, const std::vector<std::uint32_t>& nameOfItem,
                                   const std::vector<shared::SqlValue>& names, const std::vector<char>& admitted,
                                   std::size_t limit) {
    std::vector<double> totals(names.size(), 0.0);
    std::vector<char> present(names.size(), 0);
    for (const auto& row : period.rows) {
        const std::uint32_t name = nameOfItem[row.item];
        if (!admitted[name]) continue;
        totals[name] += row.seconds;
        present[name] = 1;
    }
    std::vector<std::uint32_t> groups;
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (present[i]) groups.push_back(i);
    }
    std::sort(groups.begin(), groups.end(),
              [&](std::uint32_t a, std::uint32_t b) { return sqlLess(names[b], names[a]); });
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const bool nullA = std::isnan(totals[a]);
        const bool nullB = std::isnan(totals[b]);
        if (nullA || nullB) return !nullA && nullB;
        return totals[a] > totals[b];
    };
    std::stable_sort(groups.begin(), groups.end(), before);
    if (groups.size() > limit) groups.resize(limit);

    std::vector<std::string> listed;
    for (std::uint32_t name : groups) {
        if (const std::string* text = textOf(names[name])) listed.push_back(*text);
    }
    return listed;
}

void finishOthers(ChartFrame& frame, const Family& family, Series others) {
    frame.finish(std::move(others), {std::string(family.otherLabel), frame.gridLine(), frame.gridFill(), 1});
}

// One series per listed name, each the per-day sums of the rows of that name, then one of the rows
// of every name not listed.
void buildNamedSeries(ChartFrame& frame, const Family& family, const shared::PeriodRows& period, const DayGroups& days,
                      const std::vector<std::uint32_t>& nameOfItem, const std::vector<shared::SqlValue>& names,
                      const std::vector<std::string>& listed) {
    // Where each name's rows go: to its own series, to the rest, or nowhere (a NULL name, and the
    // empty name while nothing is listed, as the rest then leaves out one empty name).
    constexpr std::uint32_t kNowhere = std::numeric_limits<std::uint32_t>::max();
    const auto others = static_cast<std::uint32_t>(listed.size());
    std::vector<std::uint32_t> seriesOfName(names.size(), others);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string* text = textOf(names[i]);
        if (!text) {
            if (std::holds_alternative<std::monostate>(names[i])) seriesOfName[i] = kNowhere;
            continue;
        }
        auto at = std::find(listed.begin(), listed.end(), *text);
        if (at != listed.end()) {
            seriesOfName[i] = static_cast<std::uint32_t>(at - listed.begin());
        } else if (listed.empty() && text->empty()) {
            seriesOfName[i] = kNowhere;
        }
    }

    std::vector<DayTotal> totals((listed.size() + 1) * days.count);
    for (std::size_t i = 0; i < period.rows.size(); ++i) {
        const auto& row = period.rows[i];
        const std::uint32_t series = seriesOfName[nameOfItem[row.item]];
        if (series == kNowhere) continue;
        DayTotal& total = totals[series * days.count + days.ofRow[i]];
        if (!total.present) total.date = row.date;
        total.seconds += row.seconds;
        total.present = true;
    }

    const auto totalsOf = [&](std::size_t series) {
        return std::span<const DayTotal>(totals).subspan(series * days.count, days.count);
    };
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Series series = frame.newSeries();
        ChartFrame::merge(series, dayMinutes(totalsOf(i)));
        const std::string label = family.web ? listed[i] : applicationLabel(frame.context(), listed[i]);
        frame.finish(std::move(series), {label, kPalette[i], kPalette[i], 0});
    }
    Series rest = frame.newSeries();
    ChartFrame::merge(rest, dayMinutes(totalsOf(listed.size())));
    finishOthers(frame, family, std::move(rest));
}

}  // namespace

void topChart(ChartFrame& frame, TopChart chart) {
    const bool web = chart == TopChart::webTop5 || chart == TopChart::webTop10 || chart == TopChart::webSearch;
    const bool search = chart == TopChart::webSearch || chart == TopChart::appSearch;
    const bool five = chart == TopChart::webTop5 || chart == TopChart::appTop5;
    const Family& family = web ? kWebsites : kApplications;
    const std::shared_ptr<shared::Database>& database = web ? frame.context().browser : frame.context().helper;

    std::string searchText;
    bool fileMode = false;
    if (search) {
        if (frame.chartOptions().empty()) {
            frame.append(frame.newSeries());
            return;
        }
        searchText = shared::localeLowerCased(frame.chartOptions());
        fileMode = web && shared::startsWith(searchText, shared::Prefix{"file://"});
    }
    // Without the connection nothing is listed and the rest holds zeros.
    if (!database) {
        finishOthers(frame, family, frame.newSeries());
        return;
    }

    const std::string column(family.column);
    const std::string head = "SELECT date, " + column + ", seconds FROM " + std::string(family.table) + " WHERE ";
    ChartStatement statement = frame.rangeStatement(head, true);
    statement.sql += " ORDER BY date, " + column;
    // When the rows cannot be read, none of the chart's statements could run: no series at all.
    const auto period = readPeriodRows(*database, statement.sql, statement.bindings);
    if (!period) return;
    const auto days = dayGroups(*database, period->rows);
    if (!days) return;

    // The name of each item: in file mode a website's whole address.
    std::optional<std::vector<shared::SqlValue>> itemNames = period->items;
    if (!fileMode) itemNames = evaluateOver(*database, column, period->items, web ? kDomainName : kFileName);
    if (!itemNames) return;
    Distinct names = numberDistinct(std::move(*itemNames));

    std::vector<std::string> listed;
    if (auto admitted = admittedNames(frame, family, *database, names.values, search ? &searchText : nullptr))
        listed = listNames(*period, names.ofValue, names.values, *admitted, five ? 5 : 10);
    buildNamedSeries(frame, family, *period, *days, names.ofValue, names.values, listed);
}

}  // namespace stillmoor::stats::chart
