/*
 * Stands in for the browser's extension services. A state query records the identifier and queues
 * its completion, while a request to show preferences is only recorded. The test drains the queue
 * with answer, one completion per call, oldest first.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/safari_services.h"

namespace stillmoor::platform {

// Records every request. State queries wait until the test answers them, oldest first.
class FakeSafariServices final : public SafariServices {
public:
    void getStateOfExtension(const std::string& identifier, StateCompletion completion) override {
        MutexLock lock(mutex_);
        stateQueries_.push_back(identifier);
        // The completion waits here unrun, so a query the test never answers never calls back.
        waiting_.push_back(std::move(completion));
    }

    void showPreferencesForExtension(const std::string& identifier) override {
        MutexLock lock(mutex_);
        preferencesShown_.push_back(identifier);
    }

    // Runs the oldest waiting completion with these values; false when none waits.
    bool answer(std::optional<SafariExtensionState> state, std::optional<std::string> error = std::nullopt) {
        StateCompletion completion;
        {
            MutexLock lock(mutex_);
            if (waiting_.empty()) return false;
            completion = std::move(waiting_.front());
            // Removed from the queue before the lock is released, so the completion runs unlocked.
            // It may issue a new query without deadlocking, and that query joins the back of the
            // queue.
            waiting_.erase(waiting_.begin());
        }
        completion(state, std::move(error));
        return true;
    }

    std::vector<std::string> stateQueries() const {
        MutexLock lock(mutex_);
        return stateQueries_;
    }
    std::vector<std::string> preferencesShown() const {
        MutexLock lock(mutex_);
        return preferencesShown_;
    }

private:
    mutable Mutex mutex_;
    std::vector<std::string> stateQueries_ GUARDED_BY(mutex_);
    std::vector<std::string> preferencesShown_ GUARDED_BY(mutex_);
    std::vector<StateCompletion> waiting_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
