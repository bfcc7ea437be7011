#include "shared/usage_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/checked_arithmetic.h"
#include "shared/list_entry_pattern.h"
#include "shared/period_rows.h"
#include "shared/text_switches.h"
#include "shared/usage_minute_stamp.h"
#include "shared/usage_queries_matching.h"
#include "shared/usage_statements.h"

namespace stillmoor::shared {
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
// when the session goes inactive), contributes nothing, so the figure stays defined. False then, and
// without a connection.
bool foldRows(const std::shared_ptr<Database>& database, const UsageStatement& statement, MinuteUsage& usage,
              Fold fold) {
    if (!database) return false;
    const SqlResult result = database->run(statement.sql, statement.bindings);
    if (!result.ok()) return false;
    for (const SqlRow& row : *result) {
        if (row.size() < 2) continue;
        auto date = statisticsNumber(row[0]);
        auto seconds = statisticsNumber(row[1]);
        if (!date || !seconds) continue;
        fold(usage[*date], *seconds);
    }
    return true;
}

struct Folds {
    Fold add;
    Fold subtract;
};

// Rows folded between two looks at the stop flag.
constexpr std::size_t kRowsPerStopCheck = 4096;

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Folds the use of `entries` over the rows in [first, last) into `usage`, giving the figures one
// statement per entry (its rows summed per minute, then folded) would give. Every minute's value
// depends only on the folds at that minute, so the rows are gone through minute by minute, with the
// entries of a minute folded in list order. An entry's sum in a minute adds its items' seconds in
// key order, as SUM does over the same rows. False when `stop` is set before the end.
bool foldRange(std::span<const PeriodRows::Row> rows, const TableEntries& entries, const ItemMatches& matches,
               MinuteUsage& usage, const Folds& folds, const std::atomic<bool>* stop) {
    const auto listed = entries.entries();
    std::vector<double> sums(listed.size(), 0.0);
    std::vector<char> counted(listed.size(), 0);
    std::vector<std::uint32_t> minuteEntries;
    std::size_t sinceCheck = 0;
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
            if (++sinceCheck == kRowsPerStopCheck) {
                if (stopped(stop)) return false;
                sinceCheck = 0;
            }
        }
        if (minuteEntries.empty()) continue;
        std::sort(minuteEntries.begin(), minuteEntries.end());
        double& value = usage[date];
        for (std::uint32_t entry : minuteEntries) {
            (listed[entry].exception ? folds.subtract : folds.add)(value, sums[entry]);
            sums[entry] = 0.0;
            counted[entry] = 0;
        }
        minuteEntries.clear();
    }
    return true;
}

const Block* findBlock(const UsageContext& context, std::string_view name) {
    if (!context.settings) return nullptr;
    auto found = context.settings->blocks.find(std::string(name));
    return found == context.settings->blocks.end() ? nullptr : &found->second;
}

const Folds kCappedFolds{addCapped, subtractFloored};
const Folds kUncappedFolds{addUncapped, subtractUncapped};

UsageBounds boundsOf(const UsageContext& context, Date start, Date end) {
    const Date now = context.clock.now();
    return UsageBounds{usageBound(start, now), usageBound(end, now)};
}

// All application use of the period; the fraction dropped, a value beyond the 64-bit range held
// at its limit, one that is not a number 0. `unreadable` is set when the file could not be read.
std::int64_t deviceUsage(const UsageContext& context, UsageBounds bounds, const SqlClause& user, bool& unreadable) {
    if (!context.helper) {
        unreadable = true;
        return 0;
    }
    const UsageStatement statement = deviceTotalUsageStatement(bounds, user);
    const SqlResult result = context.helper->run(statement.sql, statement.bindings);
    unreadable = unreadable || !result.ok();
    auto value = result.scalar();
    if (!value) return 0;
    auto total = statisticsNumber(*value);
    return total ? saturatingTruncation(*total) : 0;
}

enum class ItemTable { websites, applications };

// One read of a table's rows in a period, sorted by date; a part of the period is a run of them.
struct PeriodRead {
    UsageBounds bounds;
    std::optional<PeriodRows> rows;  // absent when the read failed
    std::optional<PeriodItems> items;

    // The rows from `start` (included) to `end` (excluded), as a statement over that part would
    // select them.
    std::span<const PeriodRows::Row> part(UsageBounds part) const {
        const auto& all = rows->rows;
        const auto before = [](const PeriodRows::Row& row, double date) { return row.date < date; };
        const auto first = std::lower_bound(all.begin(), all.end(), part.start, before);
        const auto last = std::lower_bound(first, all.end(), part.end, before);
        return {first, last};
    }
};

// The kinds of question whose figures are kept.
constexpr int kUsageQuestion = 0;
constexpr int kSessionsQuestion = 1;

// Questions whose figures are kept at most; beyond them those of the oldest periods go.
constexpr std::size_t kFiguresKept = 1024;

}  // namespace

void UsageFigures::remember(const Question& question, double end, std::int64_t figure) {
    platform::MutexLock lock(mutex_);
    figures_.insert_or_assign(question, Figure{end, figure});
    if (figures_.size() <= kFiguresKept) return;
    const auto oldest = std::min_element(figures_.begin(), figures_.end(),
                                         [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
    figures_.erase(oldest);
}

std::optional<std::int64_t> UsageFigures::last(const Question& question, double end) const {
    platform::MutexLock lock(mutex_);
    const auto found = figures_.find(question);
    if (found == figures_.end() || found->second.end > end) return std::nullopt;
    return found->second.value;
}

UsagePatternCache::UsagePatternCache() = default;
UsagePatternCache::~UsagePatternCache() = default;

std::shared_ptr<const BlockPatterns> UsagePatternCache::patterns(std::string_view name, const Block& block,
                                                                 const std::atomic<bool>* stop) {
    {
        platform::MutexLock lock(mutex_);
        auto found = blocks_.find(name);
        if (found != blocks_.end() && found->second.web == block.web && found->second.exceptions == block.exceptions &&
            found->second.apps == block.apps) {
            return found->second.patterns;
        }
    }
    // Built outside the lock: another evaluation may use the cache meanwhile.
    auto compiled = compileBlockPatterns(block, stop);
    if (!compiled) return nullptr;
    auto patterns = std::make_shared<const BlockPatterns>(std::move(*compiled));
    platform::MutexLock lock(mutex_);
    blocks_.insert_or_assign(std::string(name), Compiled{block.web, block.exceptions, block.apps, patterns});
    return patterns;
}

void UsagePatternCache::keepOnly(const Settings& settings) {
    platform::MutexLock lock(mutex_);
    std::erase_if(blocks_, [&](const auto& cached) { return !settings.blocks.contains(cached.first); });
}

// The rows read so far, by table, strictness and whether only the running account's rows count.
struct UsagePass::Reads {
    explicit Reads(const UsageContext& context) : context(context) {}

    const UsageContext& context;
    std::map<std::tuple<ItemTable, UsageTables, bool>, std::vector<std::unique_ptr<PeriodRead>>> reads;
    // Whether a read the question under way needed could not be made.
    bool unreadable = false;

    // A read whose period holds `bounds`, read now unless an earlier one does. A failed read only
    // answers for its own period.
    PeriodRead& periodRead(Database& database, ItemTable table, UsageTables tables, UsageBounds bounds,
                           const SqlClause& user) {
        auto& list = reads[{table, tables, !user.bindings.empty()}];
        for (const auto& read : list) {
            const bool holds = read->bounds.start <= bounds.start && bounds.end <= read->bounds.end;
            if (read->rows ? holds : read->bounds.start == bounds.start && read->bounds.end == bounds.end) return *read;
        }
        const UsageStatement statement = table == ItemTable::websites
                                             ? websitePeriodStatement(tables, bounds, user)
                                             : applicationPeriodStatement(tables, bounds, user);
        auto& read = list.emplace_back(std::make_unique<PeriodRead>());
        read->bounds = bounds;
        read->rows = readPeriodRows(database, statement.sql, statement.bindings);
        return *read;
    }

    // When the period's rows cannot be read, the table counts nothing. False when the stop flag
    // ended the work.
    bool foldTable(ItemTable table, const TableEntries& entries, UsageTables tables, UsageBounds bounds,
                   const SqlClause& user, MinuteUsage& usage, const Folds& folds) {
        const auto& database = table == ItemTable::websites ? context.browser : context.helper;
        if (entries.entries().empty()) return true;
        if (!database) {
            unreadable = true;
            return true;
        }
        PeriodRead& read = periodRead(*database, table, tables, bounds, user);
        if (!read.rows) {
            unreadable = true;
            return true;
        }
        const auto rows = read.part(bounds);
        if (rows.empty()) return true;
        if (!read.items) read.items.emplace(read.rows->items);
        const auto matches = entries.match(*database, *read.items, context.stopRequested);
        return matches && foldRange(rows, entries, *matches, usage, folds, context.stopRequested);
    }

    bool foldLists(const BlockPatterns& patterns, UsageTables tables, UsageBounds bounds, const SqlClause& user,
                   MinuteUsage& usage, const Folds& folds) {
        return foldTable(ItemTable::websites, patterns.websites, tables, bounds, user, usage, folds) &&
               foldTable(ItemTable::applications, patterns.applications, tables, bounds, user, usage, folds);
    }
};

UsagePass::UsagePass(const UsageContext& context) : context_(context), reads_(std::make_unique<Reads>(context_)) {
    if (!context_.patterns) {
        ownPatterns_ = std::make_unique<UsagePatternCache>();
        context_.patterns = ownPatterns_.get();
    } else if (context_.settings) {
        context_.patterns->keepOnly(*context_.settings);
    }
}

UsagePass::~UsagePass() = default;

std::int64_t UsagePass::settled(const UsageFigures::Question& question, Date end, std::int64_t figure) {
    auto* figures = context_.lastFigures;
    // Stopped halfway, the figure means nothing.
    if (!figures || stopped(context_.stopRequested)) return figure;
    if (!reads_->unreadable) {
        figures->remember(question, end.secondsSince1970(), figure);
        return figure;
    }
    return std::max(figure, figures->last(question, end.secondsSince1970()).value_or(0));
}

std::int64_t UsagePass::blockUsage(std::string_view blockName, std::string_view users, Date start, Date end) {
    if (stopped(context_.stopRequested)) return 0;
    reads_->unreadable = false;
    const UsageFigures::Question question{kUsageQuestion, std::string(blockName), std::string(users),
                                          start.secondsSince1970(), 0};
    return settled(question, end, readBlockUsage(blockName, users, start, end));
}

std::int64_t UsagePass::readBlockUsage(std::string_view blockName, std::string_view users, Date start, Date end) {
    const UsageBounds bounds = boundsOf(context_, start, end);
    const SqlClause user = currentUserClause(users, context_.loginName);
    if (isDeviceBlockName(blockName)) return deviceUsage(context_, bounds, user, reads_->unreadable);

    const Block* block = findBlock(context_, blockName);
    if (!block) return 0;
    const auto patterns = context_.patterns->patterns(blockName, *block, context_.stopRequested);
    if (!patterns) return 0;

    MinuteUsage usage;
    if (!reads_->foldLists(*patterns, UsageTables::ordinary, bounds, user, usage, kCappedFolds)) return 0;
    if (isExactlyTrue(context_.settings->settings.statsStrict)) {
        MinuteUsage strict;
        if (!reads_->foldLists(*patterns, UsageTables::strict, bounds, user, strict, kUncappedFolds)) return 0;
        for (const auto& [date, seconds] : strict) {
            double& value = usage[date];
            value = std::clamp(value + seconds, 0.0, kMinuteSeconds);
        }
    }

    double total = 0;
    for (const auto& [date, seconds] : usage) total += seconds;
    return saturatingTruncation(total);
}

std::int64_t UsagePass::continuousBlockUsage(std::string_view blockName, Date start, Date end,
                                             std::int64_t sessionLength) {
    if (stopped(context_.stopRequested)) return 0;
    reads_->unreadable = false;
    const Block* block = findBlock(context_, blockName);
    const UsageFigures::Question question{kSessionsQuestion, std::string(blockName), block ? block->users : "",
                                          start.secondsSince1970(), sessionLength};
    return settled(question, end, readSessions(blockName, block, start, end, sessionLength));
}

std::int64_t UsagePass::readSessions(std::string_view blockName, const Block* block, Date start, Date end,
                                     std::int64_t sessionLength) {
    const double localNow = localSeconds(context_.clock.now());
    const UsageBounds bounds = boundsOf(context_, start, end);
    const SqlClause user = block ? currentUserClause(block->users, context_.loginName) : SqlClause{};

    MinuteUsage usage;
    if (isDeviceBlockName(blockName)) {
        if (!foldRows(context_.helper, deviceMinuteUsageStatement(bounds, user), usage, addCapped))
            reads_->unreadable = true;
    } else if (block) {
        const auto patterns = context_.patterns->patterns(blockName, *block, context_.stopRequested);
        if (!patterns || !reads_->foldLists(*patterns, UsageTables::ordinary, bounds, user, usage, kCappedFolds))
            return 0;
    }

    std::vector<DateSum> sums;
    sums.reserve(usage.size());
    for (const auto& [date, seconds] : usage) sums.push_back({date, seconds});
    sortDateSums(sums);
    return countCompletedSessions(sums, sessionLength, localNow);
}

std::int64_t blockUsage(const UsageContext& context, std::string_view blockName, std::string_view users, Date start,
                        Date end) {
    return UsagePass(context).blockUsage(blockName, users, start, end);
}

std::int64_t continuousBlockUsage(const UsageContext& context, std::string_view blockName, Date start, Date end,
                                  std::int64_t sessionLength) {
    return UsagePass(context).continuousBlockUsage(blockName, start, end, sessionLength);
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

}  // namespace stillmoor::shared
