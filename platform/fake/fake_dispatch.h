#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch.h"
#include "platform/fake/fake_clock.h"
#include "platform/mutex.h"

namespace stillmoor::platform {

// A queue that runs nothing until the test drains it.
class FakeSerialQueue final : public SerialQueue {
public:
    // The main queue's work runs as the main queue's, whichever thread drains it.
    explicit FakeSerialQueue(std::string label, bool servesMain = false)
        : label_(std::move(label)), servesMain_(servesMain) {}

    void async(std::function<void()> work) override;
    // Queues `work` and drains the queue, so it runs after what was queued before it.
    void sync(std::function<void()> work) override;
    const std::string& label() const override { return label_; }

    // Runs the oldest queued item; false when there is none.
    bool runNext();
    // Runs queued work, including work queued meanwhile, until none is left; returns how many ran.
    std::size_t drain();
    std::size_t pending() const;

private:
    std::string label_;
    const bool servesMain_;
    mutable Mutex mutex_;
    std::deque<std::function<void()>> items_ GUARDED_BY(mutex_);
};

// What the test sees of a timer the code created. Its handler runs only when the test fires it.
class FakeTimer {
public:
    FakeTimer(std::string queueLabel, double interval, std::function<void()> handler)
        : queueLabel_(std::move(queueLabel)), interval_(interval), handler_(std::move(handler)) {}

    const std::string& queueLabel() const { return queueLabel_; }
    double interval() const { return interval_; }
    bool isRunning() const;
    bool destroyed() const;

    // Runs the handler at once, only while the timer is resumed and not destroyed; tells whether it ran.
    bool fire();

    // Used by the timer source the code holds.
    void setRunning(bool running);
    void markDestroyed();

private:
    std::string queueLabel_;
    double interval_;
    mutable Mutex mutex_;
    std::function<void()> handler_;
    bool running_ GUARDED_BY(mutex_) = false;
    bool destroyed_ GUARDED_BY(mutex_) = false;
};

// Dispatch for tests: queues are drained and timers fired by the test; the main loop drains the
// main queue and, given a clock, moves it on by the time the loop was asked to run. Delayed work
// joins the main queue once the clock has reached its time (never without a clock), whenever the
// main queue is served or drained.
class FakeDispatch final : public Dispatch {
public:
    explicit FakeDispatch(FakeClock* clock = nullptr) : clock_(clock) {}

    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) override;
    std::unique_ptr<TimerSource> makeTimer(std::shared_ptr<SerialQueue> queue, double intervalSeconds,
                                           std::function<void()> handler) override;
    SerialQueue& mainQueue() override { return main_; }
    void asyncOnMainAfter(double seconds, std::function<void()> work) override;
    // Drains the main queue until it is empty or stopMainLoop is called; never blocks.
    void runMainLoop() override;
    // Drains the main queue; unless stopped meanwhile, then advances the clock by `seconds` and
    // drains again, so delayed work that came due meanwhile runs.
    void runMainLoopFor(double seconds) override;
    void stopMainLoop() override;

    FakeSerialQueue& main() { return main_; }
    std::vector<std::string> queueLabels() const;
    // The latest queue made with `label`, or null.
    std::shared_ptr<FakeSerialQueue> queue(std::string_view label) const;
    // Every timer made so far, in order of creation, destroyed ones included.
    std::vector<std::shared_ptr<FakeTimer>> timers() const;
    // Drains the main queue and every other queue until all of them are empty; returns how many ran.
    std::size_t drainAll();
    // Delayed work that has not joined the main queue yet.
    std::size_t pendingDelayed() const;

private:
    struct Delayed {
        double due;  // seconds since 1970 on the clock
        std::function<void()> work;
    };

    // Serves the main queue; true when it was stopped.
    bool serveMain();
    // Moves the delayed work whose time has come onto the main queue, earliest first.
    void queueDueWork();

    FakeClock* clock_;
    std::vector<Delayed> delayed_ GUARDED_BY(mutex_);  // in order of their time, then of queuing
    FakeSerialQueue main_{"main", true};
    mutable Mutex mutex_;
    std::vector<std::shared_ptr<FakeSerialQueue>> queues_ GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<FakeTimer>> timers_ GUARDED_BY(mutex_);
    bool stopRequested_ GUARDED_BY(mutex_) = false;
};

}  // namespace stillmoor::platform
