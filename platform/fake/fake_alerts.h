#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/alerts.h"
#include "platform/mutex.h"

namespace stillmoor::platform {

// Records every alert and answers with the scripted button indexes in turn, then with 0. A
// question asked with no answer scripted waits until the test answers it.
class FakeAlerts final : public Alerts {
public:
    int runModal(const Alert& alert) override {
        MutexLock lock(mutex_);
        shown_.push_back(alert);
        if (answers_.empty()) return 0;
        int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void ask(const Alert& alert, std::function<void(int)> answered) override {
        MutexLock lock(mutex_);
        shown_.push_back(alert);
        if (answers_.empty()) {
            waiting_.push_back(std::move(answered));
            return;
        }
        int answer = answers_.front();
        answers_.pop_front();
        lock.unlock();
        answered(answer);
    }

    // How many questions wait for their answer.
    std::size_t waiting() const {
        MutexLock lock(mutex_);
        return waiting_.size();
    }

    // Answers the question that has waited longest; false when none waits.
    bool answerWaiting(int buttonIndex) {
        MutexLock lock(mutex_);
        if (waiting_.empty()) return false;
        auto answered = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        answered(buttonIndex);
        return true;
    }

    void answerNext(int buttonIndex) {
        MutexLock lock(mutex_);
        answers_.push_back(buttonIndex);
    }

    std::vector<Alert> shown() const {
        MutexLock lock(mutex_);
        return shown_;
    }

private:
    mutable Mutex mutex_;
    std::deque<int> answers_ GUARDED_BY(mutex_);
    std::deque<std::function<void(int)>> waiting_ GUARDED_BY(mutex_);
    std::vector<Alert> shown_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
