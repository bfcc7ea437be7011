#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/mutex.h"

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

    // The block events gathered so far, leaving none behind.
    BlockedApps takeBlockedApps();
    // Everything gathered so far, leaving the four maps empty.
    UsageBatch take();
    // Returns entries a write could not store: their seconds are added to what came meanwhile,
    // their event times go before the newer ones.
    void putBack(UsageBatch unwritten);

private:
    platform::Mutex mutex_;
    UsageBatch pending_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::agent
