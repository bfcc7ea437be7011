#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/alerts.h"

namespace stillmoor::platform {

// Records every alert and answers with the scripted button indexes in turn, then with 0.
class FakeAlerts final : public Alerts {
public:
    int runModal(const Alert& alert) override {
        std::lock_guard lock(mutex_);
        shown_.push_back(alert);
        if (answers_.empty()) return 0;
        int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void answerNext(int buttonIndex) {
        std::lock_guard lock(mutex_);
        answers_.push_back(buttonIndex);
    }

    std::vector<Alert> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<Alert> shown_;
};

}  // namespace stillmoor::platform
