#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace stillmoor::stats {

// Block events gathered in memory until the per-minute statistics write takes them. Appends come
// from the five-second tick and the main thread, the take from the one-second tick.
class UsageAccumulators {
public:
    // Event times by lower-cased key: seconds since 1970, whole seconds.
    using BlockedApps = std::map<std::string, std::vector<double>>;

    void appendBlockedApp(const std::string& key, double time);

    // Everything gathered so far, leaving nothing behind.
    BlockedApps takeBlockedApps();

private:
    std::mutex mutex_;
    BlockedApps pendingBlockedApps_;
};

}  // namespace stillmoor::stats
