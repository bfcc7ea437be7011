#include "app/agent/usage_accumulators.h"

#include <utility>

namespace stillmoor::agent {
namespace {

template <typename Key>
void addAll(std::map<Key, double>& into, const std::map<Key, double>& from) {
    for (const auto& [key, seconds] : from) into[key] += seconds;
}

}  // namespace

void UsageAccumulators::appendBlockedApp(const std::string& key, double time) {
    platform::MutexLock lock(mutex_);
    pending_.blockedApps[key].push_back(time);
}

void UsageAccumulators::addAppUsage(const std::string& key, double seconds) {
    platform::MutexLock lock(mutex_);
    pending_.appUsage[key] += seconds;
}

void UsageAccumulators::addStrictAppUsage(const std::string& key, double seconds) {
    platform::MutexLock lock(mutex_);
    pending_.strictAppUsage[key] += seconds;
}

void UsageAccumulators::addBlockedTime(double category, double seconds) {
    platform::MutexLock lock(mutex_);
    pending_.blockedTime[category] += seconds;
}

BlockedApps UsageAccumulators::takeBlockedApps() {
    platform::MutexLock lock(mutex_);
    return std::exchange(pending_.blockedApps, {});
}

UsageBatch UsageAccumulators::take() {
    platform::MutexLock lock(mutex_);
    return std::exchange(pending_, {});
}

void UsageAccumulators::putBack(UsageBatch unwritten) {
    if (unwritten.empty()) return;
    platform::MutexLock lock(mutex_);
    for (auto& [key, times] : unwritten.blockedApps) {
        auto& current = pending_.blockedApps[key];
        times.insert(times.end(), current.begin(), current.end());
        current = std::move(times);
    }
    addAll(pending_.blockedTime, unwritten.blockedTime);
    addAll(pending_.appUsage, unwritten.appUsage);
    addAll(pending_.strictAppUsage, unwritten.strictAppUsage);
}

}  // namespace stillmoor::agent
