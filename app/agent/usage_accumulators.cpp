/*
 * Gathers usage figures under one mutex and hands them out whole. Additions go into the pending
 * batch, and take swaps that batch for an empty one. Batches that a write could not store wait in
 * kept_ until takeKept. append merges one batch into another.
 */
#include "app/agent/usage_accumulators.h"

#include <utility>

namespace stillmoor::agent {
namespace {

template <typename Key>
void addAll(std::map<Key, double>& into, const std::map<Key, double>& from) {
    // operator[] starts a missing key at 0, so keys found only in `from` are copied over.
    for (const auto& [key, seconds] : from) into[key] += seconds;
}

}  // namespace

void append(UsageBatch& batch, UsageBatch later) {
    for (auto& [key, times] : later.blockedApps) {
        auto& current = batch.blockedApps[key];
        // Later times go after the current ones, which keeps each key's times in arrival order.
        current.insert(current.end(), times.begin(), times.end());
    }
    addAll(batch.blockedTime, later.blockedTime);
    addAll(batch.appUsage, later.appUsage);
    addAll(batch.strictAppUsage, later.strictAppUsage);
}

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

UsageBatch UsageAccumulators::take() {
    platform::MutexLock lock(mutex_);
    // The swap happens under the lock, so no addition is split between two batches or lost.
    return std::exchange(pending_, {});
}

void UsageAccumulators::keep(KeptMinutes unwritten) {
    platform::MutexLock lock(mutex_);
    shared::keepMinutes(kept_, std::move(unwritten));
}

KeptMinutes UsageAccumulators::takeKept() {
    platform::MutexLock lock(mutex_);
    return std::exchange(kept_, {});
}

std::string UsageAccumulators::exchangeWriteFailure(std::string reason) {
    platform::MutexLock lock(mutex_);
    return std::exchange(writeFailure_, std::move(reason));
}

}  // namespace stillmoor::agent
