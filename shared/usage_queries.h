#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "shared/usage_context.h"

// How long a block's websites and applications were used in a period, and in how many sessions:
// the figures behind every allowance, reward and session limit. Runs on the caller's thread; each
// statement waits for its connection. Reads nothing but the context and the statistics.
namespace stillmoor {

// Whole seconds of use of the block's lists from `start` (included) to `end` (excluded), every
// minute counted at most 60 seconds, exception use taken off per minute (never below 0). `users` is
// the block's `users` text: "all" counts every account, anything else only `context.loginName`.
// A device block's name ("Frostlock", "Frostlock,...") gives all application use instead, without
// the per-minute limit. 0 when no settings are loaded or no block has that name.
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

}  // namespace stillmoor
