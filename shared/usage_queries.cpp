#include "shared/usage_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "shared/block_text.h"
#include "shared/checked_arithmetic.h"
#include "shared/block_text_names.h"
#include "shared/list_entry_pattern.h"
#include "shared/period_rows.h"
#include "shared/usage_minute_stamp.h"
#include "shared/usage_statements.h"

namespace stillmoor {
namespace {

constexpr double kMinuteSeconds = 60;
// A run whose last used minute began this recently may still go on.
constexpr double kOpenSessionSeconds = 90;

// Seconds of use by minute.
using MinuteUsage = std::map<double, double>;
// How one sum of seconds changes the value of its minute; a minute enters the map with 0.
using Fold = void (*)(double& value, double seconds);

void addCapped(double& value, double seconds) { value = std::min(value + seconds, kMinuteSeconds); }

void subtractFloored(double& value, double seconds) { value = std::max(value - seconds, 0.0); }

void addUncapped(double& value, double seconds) { value += seconds; }

void subtractUncapped(double& value, double seconds) { value -= seconds; }

// A statement that fails, whether it cannot be prepared or a step fails part-way (an interrupt
// when the session goes inactive), contributes nothing, so the figure stays defined.
void foldRows(const std::shared_ptr<Database>& database, const UsageStatement& statement, MinuteUsage& usage,
              Fold fold) {
    if (!database) return;
    const SqlResult result = database->run(statement.sql, statement.bindings);
    if (!result.ok()) return;
    for (const SqlRow& row : result.rows) {
        if (row.size() < 2) continue;
        auto date = statisticsNumber(row[0]);
        auto seconds = statisticsNumber(row[1]);
        if (!date || !seconds) continue;
        fold(usage[*date], *seconds);
    }
}

// One entry of a block's lists on one table: its condition on the table's rows, and whether its use
// is taken off (an exception) rather than added.
struct ListEntry {
    SqlClause clause;
    bool exception = false;
};

struct Folds {
    Fold add;
    Fold subtract;
};

// Items per matching statement, well below SQLite's limit on bound values.
constexpr std::size_t kItemsPerStatement = 500;

// For each item, the entries (positions in `entries`) whose clause admits it, found by running each
// clause over the items alone. An entry whose clause fails (a pattern too long for LIKE, say) admits
// nothing, as its own statement would have counted nothing.
std::vector<std::vector<std::uint32_t>> matchItems(Database& database, std::string_view column,
                                                   const std::vector<SqlValue>& items,
                                                   std::span<const ListEntry> entries) {
    // Entries with the same clause text share one prepared statement.
    std::map<std::string_view, std::vector<std::uint32_t>> entriesByText;
    for (std::size_t i = 0; i < entries.size(); ++i)
        entriesByText[entries[i].clause.text].push_back(static_cast<std::uint32_t>(i));

    std::vector<std::vector<std::uint32_t>> matches(items.size());
    std::vector<char> failed(entries.size(), 0);
    for (std::size_t first = 0; first < items.size(); first += kItemsPerStatement) {
        const auto begin = items.begin() + static_cast<std::ptrdiff_t>(first);
        const std::size_t count = std::min(kItemsPerStatement, items.size() - first);
        for (const auto& [text, boundMembers] : entriesByText) {
            const auto& members = boundMembers;  // a lambda below uses it: clang 14 captures no binding
            const std::string sql = itemMatchSql(column, count, text);
            std::vector<std::vector<SqlValue>> bindingSets;
            bindingSets.reserve(members.size());
            for (std::uint32_t entry : members) {
                auto& bindings = bindingSets.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(count));
                const auto& own = entries[entry].clause.bindings;
                bindings.insert(bindings.end(), own.begin(), own.end());
            }
            // (item, entry) pairs, kept only from runs that succeed.
            std::vector<std::pair<std::size_t, std::uint32_t>> found;
            const auto collectFrom = [&](std::size_t offset) {
                return [&, offset](std::size_t set, const SqlColumns& row) {
                    found.emplace_back(first + static_cast<std::size_t>(row.integer(0)), members[offset + set]);
                };
            };
            if (!database.forEachRow(sql, bindingSets, collectFrom(0))) {
                // Entry by entry, to single out those that fail.
                found.clear();
                for (std::size_t k = 0; k < members.size(); ++k) {
                    const std::size_t before = found.size();
                    if (!database.forEachRow(sql, {&bindingSets[k], 1}, collectFrom(k))) {
                        found.resize(before);
                        failed[members[k]] = 1;
                    }
                }
            }
            for (const auto& [item, entry] : found) matches[item].push_back(entry);
        }
    }
    for (auto& admitted : matches) std::erase_if(admitted, [&](std::uint32_t entry) { return failed[entry] != 0; });
    return matches;
}

// Folds the use of `entries` on one table into `usage`, giving the figures one statement per entry
// (its rows summed per minute, then folded) would give. Every minute's value depends only on the
// folds at that minute, so the table is gone through minute by minute, with the entries of a minute
// folded in list order. An entry's sum in a minute adds its items' seconds in key order, as SUM
// does over the same rows. When the period's rows cannot be read, the table counts nothing.
void foldTable(const std::shared_ptr<Database>& database, const UsageStatement& periodStatement,
               std::string_view column, std::span<const ListEntry> entries, MinuteUsage& usage, const Folds& folds) {
    if (!database || entries.empty()) return;
    const auto period = readPeriodRows(*database, periodStatement.sql, periodStatement.bindings);
    if (!period || period->rows.empty()) return;
    const auto matches = matchItems(*database, column, period->items, entries);

    std::vector<double> sums(entries.size(), 0.0);
    std::vector<char> counted(entries.size(), 0);
    std::vector<std::uint32_t> minuteEntries;
    const auto& rows = period->rows;
    for (auto row = rows.begin(); row != rows.end();) {
        const double date = row->date;
        for (; row != rows.end() && row->date == date; ++row) {
            for (std::uint32_t entry : matches[row->item]) {
                if (!counted[entry]) {
                    counted[entry] = 1;
                    minuteEntries.push_back(entry);
                }
                sums[entry] += row->seconds;
            }
        }
        if (minuteEntries.empty()) continue;
        std::sort(minuteEntries.begin(), minuteEntries.end());
        double& value = usage[date];
        for (std::uint32_t entry : minuteEntries) {
            (entries[entry].exception ? folds.subtract : folds.add)(value, sums[entry]);
            sums[entry] = 0.0;
            counted[entry] = 0;
        }
        minuteEntries.clear();
    }
}

const Block* findBlock(const UsageContext& context, std::string_view name) {
    if (!context.settings) return nullptr;
    auto found = context.settings->blocks.find(std::string(name));
    return found == context.settings->blocks.end() ? nullptr : &found->second;
}

std::vector<std::string> distinct(const std::vector<std::string>& list) {
    std::vector<std::string> result;
    std::set<std::string_view> seen;
    for (const auto& entry : list) {
        if (seen.insert(entry).second) result.push_back(entry);
    }
    return result;
}

// The lists of a block as the queries use them, each entry once.
struct BlockLists {
    std::vector<std::string> web;
    // Exceptions that concern at least one website entry. Each stands here once, however many
    // entries it concerns: its use in a minute is taken off that minute once.
    std::vector<std::string> applyingExceptions;
    std::vector<std::string> apps;
};

BlockLists blockLists(const Block& block) {
    BlockLists lists{distinct(block.web), {}, distinct(block.apps)};
    const std::vector<std::string> exceptions = distinct(block.exceptions);
    if (exceptions.empty()) return lists;
    // Each entry's expression is built once for all the pairs it takes part in.
    std::vector<Regex> webRegexes;
    for (const auto& web : lists.web) webRegexes.emplace_back(entryRegexPattern(web));
    for (const auto& exception : exceptions) {
        const Regex exceptionRegex(entryRegexPattern(exception));
        for (std::size_t i = 0; i < lists.web.size(); ++i) {
            if (exceptionApplies(lists.web[i], webRegexes[i], exception, exceptionRegex)) {
                lists.applyingExceptions.push_back(exception);
                break;
            }
        }
    }
    return lists;
}

// The conditions of the block's lists on each table, in the order they fold: website entries, then
// the applying exceptions on the website table; the application entries that have a condition.
struct TableEntries {
    std::vector<ListEntry> websites;
    std::vector<ListEntry> applications;
};

TableEntries tableEntries(const BlockLists& lists) {
    TableEntries entries;
    for (const auto& entry : lists.web) entries.websites.push_back({webEntryClause(likeEscape(entry)), false});
    for (const auto& entry : lists.applyingExceptions)
        entries.websites.push_back({webEntryClause(likeEscape(entry)), true});
    for (const auto& entry : lists.apps) {
        if (auto clause = appEntryClause(likeEscape(entry))) entries.applications.push_back({std::move(*clause), false});
    }
    return entries;
}

void foldLists(const UsageContext& context, const TableEntries& entries, UsageTables tables, UsageBounds bounds,
               const SqlClause& user, MinuteUsage& usage, const Folds& folds) {
    foldTable(context.browser, websitePeriodStatement(tables, bounds, user), "domain", entries.websites, usage, folds);
    foldTable(context.helper, applicationPeriodStatement(tables, bounds, user), "file", entries.applications, usage,
              folds);
}

const Folds kCappedFolds{addCapped, subtractFloored};
const Folds kUncappedFolds{addUncapped, subtractUncapped};

UsageBounds boundsOf(const UsageContext& context, Date start, Date end) {
    const Date now = context.clock.now();
    return UsageBounds{usageBound(start, now), usageBound(end, now)};
}

// The fraction dropped; a value beyond the 64-bit range is held at its limit, one that is not a
// number gives 0.

std::int64_t deviceUsage(const UsageContext& context, UsageBounds bounds, const SqlClause& user) {
    if (!context.helper) return 0;
    const UsageStatement statement = deviceTotalUsageStatement(bounds, user);
    const SqlResult result = context.helper->run(statement.sql, statement.bindings);
    auto value = result.scalar();
    if (!value) return 0;
    auto total = statisticsNumber(*value);
    return total ? saturatingTruncation(*total) : 0;
}

}  // namespace

std::int64_t blockUsage(const UsageContext& context, std::string_view blockName, std::string_view users, Date start,
                        Date end) {
    const UsageBounds bounds = boundsOf(context, start, end);
    const SqlClause user = currentUserClause(users, context.loginName);
    if (isDeviceBlockName(blockName)) return deviceUsage(context, bounds, user);

    const Block* block = findBlock(context, blockName);
    if (!block) return 0;
    const TableEntries entries = tableEntries(blockLists(*block));

    MinuteUsage usage;
    foldLists(context, entries, UsageTables::ordinary, bounds, user, usage, kCappedFolds);

    if (context.settings->settings.statsStrict == "true") {
        MinuteUsage strict;
        foldLists(context, entries, UsageTables::strict, bounds, user, strict, kUncappedFolds);
        for (const auto& [date, seconds] : strict) {
            double& value = usage[date];
            value = std::clamp(value + seconds, 0.0, kMinuteSeconds);
        }
    }

    double total = 0;
    for (const auto& [date, seconds] : usage) total += seconds;
    return saturatingTruncation(total);
}

std::int64_t continuousBlockUsage(const UsageContext& context, std::string_view blockName, Date start, Date end,
                                  std::int64_t sessionLength) {
    const double localNow = localSeconds(context.clock.now());
    const UsageBounds bounds = boundsOf(context, start, end);
    const Block* block = findBlock(context, blockName);
    const SqlClause user = block ? currentUserClause(block->users, context.loginName) : SqlClause{};

    MinuteUsage usage;
    if (isDeviceBlockName(blockName)) {
        foldRows(context.helper, deviceMinuteUsageStatement(bounds, user), usage, addCapped);
    } else if (block) {
        foldLists(context, tableEntries(blockLists(*block)), UsageTables::ordinary, bounds, user, usage, kCappedFolds);
    }

    std::vector<DateSum> sums;
    sums.reserve(usage.size());
    for (const auto& [date, seconds] : usage) sums.push_back({date, seconds});
    sortDateSums(sums);
    return countCompletedSessions(sums, sessionLength, localNow);
}

void sortDateSums(std::vector<DateSum>& sums) {
    std::stable_sort(sums.begin(), sums.end(), [](const DateSum& a, const DateSum& b) { return a.date < b.date; });
}

std::int64_t countCompletedSessions(std::span<const DateSum> sums, std::int64_t sessionLength, double localNow) {
    std::int64_t count = 0;
    std::int64_t length = 0;
    bool open = false;
    const bool limited = sessionLength >= 1;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const DateSum& sum = sums[i];
        const bool last = i + 1 == sums.size();
        if (sum.seconds <= 0) {
            open = false;
            length = 0;
            if (last) return count;
            continue;
        }
        if (!open) {
            ++count;
            length = 1;
            open = true;
        } else {
            ++length;
        }
        if (limited && length >= sessionLength) {
            open = false;
            length = 0;
            if (last) return count;
        } else if (last) {
            return localNow - sum.date <= kOpenSessionSeconds ? count - 1 : count;
        } else if (sums[i + 1].date - sum.date > kMinuteSeconds) {
            open = false;
            length = 0;
        }
    }
    return count;
}

}  // namespace stillmoor
