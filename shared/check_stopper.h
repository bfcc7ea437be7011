#pragma once

#include <chrono>
#include <memory>

#include "platform/mutex.h"
#include "shared/database.h"

namespace stillmoor::shared {

// Lets another thread end the checks that run on a queue of their own and take as long as a file's
// size does (a statistics file read with its log, or table by table), so that the program's end
// waits for none of them: the connection of the check under way is interrupted, and no later check
// begins.
class CheckStopper {
public:
    // Holds `connection` as the one a check runs on for as long as it lives, unless stop() came
    // first: the check must not begin then (admitted).
    class Running {
    public:
        Running(CheckStopper& stopper, std::shared_ptr<Database> connection);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        bool admitted() const { return admitted_; }

    private:
        CheckStopper& stopper_;
        bool admitted_ = false;
    };

    // From any thread: interrupts the check under way, again and again until it has let go of its
    // connection (an interrupt that comes just before a statement begins is lost), and refuses every
    // later one. Returns once no check runs.
    void stop();
    bool stopped() const;

private:
    // How often the interrupt is given again while the check has not ended.
    static constexpr std::chrono::milliseconds kInterruptAgain{10};

    mutable platform::Mutex mutex_;
    platform::ConditionVariable ended_;
    bool stopped_ GUARDED_BY(mutex_) = false;
    std::shared_ptr<Database> running_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::shared
