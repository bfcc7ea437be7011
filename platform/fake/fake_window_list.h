#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/window_list.h"

namespace stillmoor::platform {

// Answers the windows the test sets (none at first) and counts the requests.
class FakeWindowList final : public WindowList {
public:
    void setWindows(std::optional<std::vector<OnScreenWindow>> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::optional<std::vector<OnScreenWindow>> onScreenWindows() const override {
        std::lock_guard lock(mutex_);
        ++requests_;
        return windows_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<OnScreenWindow>> windows_ = std::vector<OnScreenWindow>{};
    mutable int requests_ = 0;
};

}  // namespace stillmoor::platform
