#pragma once

#include <atomic>
#include <future>

#include "shared/database.h"
#include "tests/support/poll.h"

namespace stillmoor::testing {

// Holds the first pause of a connection's wait for a lock until the test releases it, so that on a
// slow machine the busy timeout cannot end the wait before the test has acted; counts the pauses.
class FirstPauseHeld {
public:
    void attachTo(shared::Database& database) {
        database.setBusyObserver([this] {
            if (pauses_++ > 0) return;
            waiting_.set_value();
            released_.wait_for(kPatience);
        });
    }
    bool waitUntilWaiting() { return waitingFuture_.wait_for(kPatience) == std::future_status::ready; }
    void release() { release_.set_value(); }
    int pauses() const { return pauses_; }

private:
    std::atomic<int> pauses_{0};
    std::promise<void> waiting_;
    std::future<void> waitingFuture_ = waiting_.get_future();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

}  // namespace stillmoor::testing
