#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "shared/kept_minutes.h"

namespace stillmoor::agent {

// Event times by lower-cased key: seconds since 1970, whole seconds, in the order they came.
using BlockedApps = std::map<std::string, std::vector<double>>;
// Seconds of use by application key.
using UsageSeconds = std::map<std::string, double>;
// Seconds at the computer by blocked-time category (usage_sampling.h).
using BlockedTimeSeconds = std::map<double, double>;

// What the four accumulators held at one moment.
struct UsageBatch {
    BlockedApps blockedApps;
    BlockedTimeSeconds blockedTime;
    UsageSeconds appUsage;
    UsageSeconds strictAppUsage;

    bool empty() const {
        return blockedApps.empty() && blockedTime.empty() && appUsage.empty() && strictAppUsage.empty();
    }
    bool operator==(const UsageBatch&) const = default;
};

// Adds `later` to `batch`: seconds add up, event times go after those already there.
void append(UsageBatch& batch, UsageBatch later);

// Batches that a write could not store, by the minute stamp that write gave them.
using KeptMinutes = shared::KeptMinutes<UsageBatch>;

// Application usage and block events gathered in memory until the per-minute statistics write
// takes them. Additions come from the five-second tick and the main thread, the take from the
// one-second tick; one lock guards all four maps, and each addition lands either in the batch
// being taken or in the next one.
class UsageAccumulators {
public:
    using BlockedApps = agent::BlockedApps;

    void appendBlockedApp(const std::string& key, double time);
    void addAppUsage(const std::string& key, double seconds);
    void addStrictAppUsage(const std::string& key, double seconds);
    void addBlockedTime(double category, double seconds);

    // Everything gathered so far, leaving the four maps empty.
    UsageBatch take();
    // Keeps what a write could not store under the minutes it was stamped with, apart from what
    // comes meanwhile, bounded as shared::keepMinutes bounds them.
    void keep(KeptMinutes unwritten);
    // The kept minutes, leaving none.
    KeptMinutes takeKept();
    // Records why the last write failed ("" when it landed) and returns the reason recorded
    // before, so that the console tells each failure once and the write that lands after it.
    std::string exchangeWriteFailure(std::string reason);

private:
    platform::Mutex mutex_;
    UsageBatch pending_ GUARDED_BY(mutex_);
    KeptMinutes kept_ GUARDED_BY(mutex_);
    std::string writeFailure_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::agent
