#pragma once

#include <optional>
#include <string>

#include "platform/mutex.h"

namespace stillmoor::agent {

// What the device actions of the device blocks last came to, so that the same failure, met again
// on every tick, is told to the user once. Any thread.
class DeviceActionReports {
public:
    // Whether `failure` is news: the first since the last action carried out, or another than the last.
    bool failed(const std::string& failure) {
        platform::MutexLock lock(mutex_);
        if (last_ == failure) return false;
        last_ = failure;
        return true;
    }
    void carriedOut() {
        platform::MutexLock lock(mutex_);
        last_.reset();
    }

private:
    platform::Mutex mutex_;
    std::optional<std::string> last_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::agent
