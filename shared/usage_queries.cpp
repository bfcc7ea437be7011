#include "shared/usage_queries.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/list_entry_pattern.h"
#include "shared/usage_minute_stamp.h"
#include "shared/usage_statements.h"

namespace stillmoor {
namespace {

constexpr double kMinuteSeconds = 60;
// A run whose last used minute began this recently may still go on.
constexpr double kOpenSessionSeconds = 90;

// Seconds of use by minute.
using MinuteUsage = std::map<double, double>;
using Fold = std::function<void(MinuteUsage&, double date, double seconds)>;

void addCapped(MinuteUsage& usage, double date, double seconds) {
    double& value = usage[date];
    value = std::min(value + seconds, kMinuteSeconds);
}

void subtractFloored(MinuteUsage& usage, double date, double seconds) {
    double& value = usage[date];
    value = std::max(value - seconds, 0.0);
}

void addUncapped(MinuteUsage& usage, double date, double seconds) { usage[date] += seconds; }

void subtractUncapped(MinuteUsage& usage, double date, double seconds) { usage[date] -= seconds; }

// A statement that fails, whether it cannot be prepared or a step fails part-way (an interrupt
// when the session goes inactive), contributes nothing, so the figure stays defined.
void foldRows(const std::shared_ptr<Database>& database, const UsageStatement& statement, MinuteUsage& usage,
              const Fold& fold) {
    if (!database) return;
    const SqlResult result = database->run(statement.sql, statement.bindings);
    if (!result.ok()) return;
    for (const SqlRow& row : result.rows) {
        if (row.size() < 2) continue;
        auto date = statisticsNumber(row[0]);
        auto seconds = statisticsNumber(row[1]);
        if (!date || !seconds) continue;
        fold(usage, *date, *seconds);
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

struct Folds {
    Fold addWebsite;
    Fold subtractException;
    Fold addApplication;
};

void foldLists(const UsageContext& context, const BlockLists& lists, UsageTables tables, UsageBounds bounds,
               const SqlClause& user, MinuteUsage& usage, const Folds& folds) {
    for (const auto& entry : lists.web)
        foldRows(context.browser, websiteUsageStatement(tables, bounds, user, entry), usage, folds.addWebsite);
    for (const auto& entry : lists.applyingExceptions)
        foldRows(context.browser, websiteUsageStatement(tables, bounds, user, entry), usage, folds.subtractException);
    for (const auto& entry : lists.apps) {
        if (auto statement = applicationUsageStatement(tables, bounds, user, entry))
            foldRows(context.helper, *statement, usage, folds.addApplication);
    }
}

const Folds kCappedFolds{addCapped, subtractFloored, addCapped};
const Folds kUncappedFolds{addUncapped, subtractUncapped, addUncapped};

UsageBounds boundsOf(const UsageContext& context, Date start, Date end) {
    const Date now = context.clock.now();
    return UsageBounds{usageBound(start, now), usageBound(end, now)};
}

// The fraction dropped; a value beyond the 64-bit range is held at its limit, one that is not a
// number gives 0.
std::int64_t wholeSeconds(double seconds) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::isnan(seconds)) return 0;
    if (seconds >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (seconds <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(seconds);
}

std::int64_t deviceUsage(const UsageContext& context, UsageBounds bounds, const SqlClause& user) {
    if (!context.helper) return 0;
    const UsageStatement statement = deviceTotalUsageStatement(bounds, user);
    const SqlResult result = context.helper->run(statement.sql, statement.bindings);
    auto value = result.scalar();
    if (!value) return 0;
    auto total = statisticsNumber(*value);
    return total ? wholeSeconds(*total) : 0;
}

}  // namespace

std::int64_t blockUsage(const UsageContext& context, std::string_view blockName, std::string_view users, Date start,
                        Date end) {
    const UsageBounds bounds = boundsOf(context, start, end);
    const SqlClause user = currentUserClause(users, context.loginName);
    if (isDeviceBlockName(blockName)) return deviceUsage(context, bounds, user);

    const Block* block = findBlock(context, blockName);
    if (!block) return 0;
    const BlockLists lists = blockLists(*block);

    MinuteUsage usage;
    foldLists(context, lists, UsageTables::ordinary, bounds, user, usage, kCappedFolds);

    if (context.settings->settings.statsStrict == "true") {
        MinuteUsage strict;
        foldLists(context, lists, UsageTables::strict, bounds, user, strict, kUncappedFolds);
        for (const auto& [date, seconds] : strict) {
            double& value = usage[date];
            value = std::clamp(value + seconds, 0.0, kMinuteSeconds);
        }
    }

    double total = 0;
    for (const auto& [date, seconds] : usage) total += seconds;
    return wholeSeconds(total);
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
        foldLists(context, blockLists(*block), UsageTables::ordinary, bounds, user, usage, kCappedFolds);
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
