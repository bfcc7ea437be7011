/*
 * Keeps every title and body posted, in order, behind a mutex so that posts from any thread are
 * kept; posted() returns a copy of the list so far.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/notifier.h"

namespace stillmoor::platform {

// Records every notification posted.
class FakeNotifier final : public Notifier {
public:
    struct Posted {
        std::string title;
        std::string body;
        bool operator==(const Posted&) const = default;
    };

    void post(const std::string& title, const std::string& body) override {
        MutexLock lock(mutex_);
        posted_.push_back({title, body});
    }

    std::vector<Posted> posted() const {
        MutexLock lock(mutex_);
        return posted_;
    }

private:
    mutable Mutex mutex_;
    std::vector<Posted> posted_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
