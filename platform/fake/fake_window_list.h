/*
 * Stands in for the on-screen window list. The test sets the answer, and each request counts once.
 * The mutex guards both fields, so a test may set windows or read the count while other threads
 * ask.
 */
#pragma once

#include <optional>
#include <vector>

#include "platform/mutex.h"
#include "platform/window_list.h"

namespace stillmoor::platform {

// Answers the windows the test sets (none at first) and counts the requests.
class FakeWindowList final : public WindowList {
public:
    void setWindows(std::optional<std::vector<OnScreenWindow>> windows) {
        MutexLock lock(mutex_);
        windows_ = std::move(windows);
    }
    int requests() const {
        MutexLock lock(mutex_);
        return requests_;
    }

    // Counts the request even though the method is const, which is why the count is mutable.
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() const override {
        MutexLock lock(mutex_);
        ++requests_;
        return windows_;
    }

private:
    mutable Mutex mutex_;
    // Starts as an empty list rather than absent; setWindows(std::nullopt) makes requests answer
    // absent.
    std::optional<std::vector<OnScreenWindow>> windows_ GUARDED_BY(mutex_) = std::vector<OnScreenWindow>{};
    mutable int requests_ GUARDED_BY(mutex_) = 0;
};

}  // namespace stillmoor::platform
