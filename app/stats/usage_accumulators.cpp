/*
 * Gathers block event times under one mutex, and the take swaps the whole map for an empty one, so
 * each appended event reaches exactly one take.
 */
#include "app/stats/usage_accumulators.h"

#include <utility>

namespace stillmoor::stats {

void UsageAccumulators::appendBlockedApp(const std::string& key, double time) {
    std::lock_guard lock(mutex_);
    pendingBlockedApps_[key].push_back(time);
}

UsageAccumulators::BlockedApps UsageAccumulators::takeBlockedApps() {
    std::lock_guard lock(mutex_);
    return std::exchange(pendingBlockedApps_, {});
}

}  // namespace stillmoor::stats
