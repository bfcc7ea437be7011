#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "platform/mutex.h"
#include "shared/usage_context.h"

// How long a block's websites and applications were used in a period, and in how many sessions:
// the figures behind every allowance, reward and session limit. Runs on the caller's thread; each
// statement waits for its connection. Reads nothing but the context and the statistics.
namespace stillmoor::shared {

struct BlockPatterns;

// The compiled form of blocks' lists (which exceptions apply, how each entry is matched), kept
// from one evaluation to the next while a block's lists stay as they are. Any thread may use it.
class UsagePatternCache {
public:
    UsagePatternCache();
    ~UsagePatternCache();
    UsagePatternCache(const UsagePatternCache&) = delete;
    UsagePatternCache& operator=(const UsagePatternCache&) = delete;

    // The lists of `block` compiled, built now unless this name's lists were compiled unchanged
    // before. Null when `stop` cut the building short.
    std::shared_ptr<const BlockPatterns> patterns(std::string_view name, const Block& block,
                                                  const std::atomic<bool>* stop);

    // Drops the blocks that `settings` no longer holds.
    void keepOnly(const Settings& settings);

private:
    // A block's lists as they were compiled, and what they became.
    struct Compiled {
        std::vector<std::string> web;
        std::vector<std::string> exceptions;
        std::vector<std::string> apps;
        std::shared_ptr<const BlockPatterns> patterns;
    };
    platform::Mutex mutex_;
    std::map<std::string, Compiled, std::less<>> blocks_ GUARDED_BY(mutex_);
};

// The figures the questions about a period last got from statistics read in full. A question asked
// again while a file it needs cannot be read (not open, locked elsewhere, damaged) gets at least the
// figure it got last for the same period up to the same moment or an earlier one: use only grows
// as the period goes on, and an unreadable file must never give a budget back. Kept by the program
// from one evaluation to the next; any thread may use it.
class UsageFigures {
public:
    // What a question's figure is known by: which question, whose block and use, from when.
    struct Question {
        int kind = 0;
        std::string blockName;
        std::string users;
        double start = 0;
        std::int64_t sessionLength = 0;

        auto operator<=>(const Question&) const = default;
    };

    // The figure `question` got up to `end` from statistics read in full.
    void remember(const Question& question, double end, std::int64_t figure);
    // The figure `question` last got up to `end` or before; absent when it got none since its period began.
    std::optional<std::int64_t> last(const Question& question, double end) const;

private:
    struct Figure {
        double end = 0;
        std::int64_t value = 0;
    };
    mutable platform::Mutex mutex_;
    std::map<Question, Figure> figures_ GUARDED_BY(mutex_);
};

// The figures of one engine run, one reply build or one allowance calculation: a question about a
// period (and account filter) within one an earlier question read is answered from the rows read
// then, and each block's entries decide over that period's distinct items. Rows written after a
// period was read are not seen by later questions, so a pass serves one moment. One thread at a
// time.
class UsagePass {
public:
    explicit UsagePass(const UsageContext& context);
    ~UsagePass();
    UsagePass(const UsagePass&) = delete;
    UsagePass& operator=(const UsagePass&) = delete;

    // As the free functions below.
    std::int64_t blockUsage(std::string_view blockName, std::string_view users, Date start, Date end);
    std::int64_t continuousBlockUsage(std::string_view blockName, Date start, Date end, std::int64_t sessionLength);

private:
    struct Reads;
    // `figure` as the question is answered: as computed when every read it needed succeeded (and
    // remembered), else no less than its last figure.
    std::int64_t settled(const UsageFigures::Question& question, Date end, std::int64_t figure);
    std::int64_t readBlockUsage(std::string_view blockName, std::string_view users, Date start, Date end);
    std::int64_t readSessions(std::string_view blockName, const Block* block, Date start, Date end,
                              std::int64_t sessionLength);

    UsageContext context_;
    std::unique_ptr<UsagePatternCache> ownPatterns_;
    std::unique_ptr<Reads> reads_;
};

// Whole seconds of use of the block's lists from `start` (included) to `end` (excluded), every
// minute counted at most 60 seconds, exception use taken off per minute (never below 0). A file
// that cannot be read counts nothing, unless the context keeps figures (UsageFigures). `users` is
// the block's `users` text: "all" counts every account, anything else only `context.loginName`.
// A device block's name ("Frostlock", "Frostlock,...") gives all application use instead, without
// the per-minute limit. 0 when no settings are loaded or no block has that name, and when the
// context's stop flag ends the evaluation.
std::int64_t blockUsage(const UsageContext& context, std::string_view blockName, std::string_view users, Date start,
                        Date end);

// The number of completed sessions of use of the block's lists in the period: runs of used minutes
// at most 60 seconds apart, each also closed after `sessionLength` used minutes when that is 1 or
// more. A session still running (its last minute within 90 seconds of now) is not counted. The
// block's own `users` decides whose rows count.
std::int64_t continuousBlockUsage(const UsageContext& context, std::string_view blockName, Date start, Date end,
                                  std::int64_t sessionLength);

// Seconds of use in the minute that begins at `date` (on the usage time line).
struct DateSum {
    double date = 0;
    double seconds = 0;

    bool operator==(const DateSum&) const = default;
};

// By date, ascending; equal dates keep their order.
void sortDateSums(std::vector<DateSum>& sums);

// The session count of sorted minutes, `localNow` being now on the usage time line.
std::int64_t countCompletedSessions(std::span<const DateSum> sums, std::int64_t sessionLength, double localNow);

}  // namespace stillmoor::shared
