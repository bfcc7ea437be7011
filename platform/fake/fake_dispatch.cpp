/*
 * Implements the test dispatch: queues hold work until they are drained, and timers run only when
 * the test fires them. Delayed main-queue work waits in a list sorted by due time until
 * queueDueWork moves it to the main queue. Each timer source the code holds shares its FakeTimer
 * with the dispatch. Locks are dropped before any work or handler runs.
 */
#include "platform/fake/fake_dispatch.h"

#include <algorithm>
#include <optional>

namespace stillmoor::platform {
namespace {

class FakeTimerSource final : public TimerSource {
public:
    explicit FakeTimerSource(std::shared_ptr<FakeTimer> timer) : timer_(std::move(timer)) {}
    // Destroying the source marks the shared timer destroyed; the dispatch still keeps the timer
    // for the test.
    ~FakeTimerSource() override { timer_->markDestroyed(); }
    void resume() override { timer_->setRunning(true); }
    void suspend() override { timer_->setRunning(false); }
    bool isRunning() const override { return timer_->isRunning(); }

private:
    std::shared_ptr<FakeTimer> timer_;
};

}  // namespace

void FakeSerialQueue::async(std::function<void()> work) {
    MutexLock lock(mutex_);
    items_.push_back(std::move(work));
}

void FakeSerialQueue::sync(std::function<void()> work) {
    async(std::move(work));
    // drain runs the whole queue, so work queued later, even by `work` itself, also runs before
    // sync returns.
    drain();
}

bool FakeSerialQueue::runNext() {
    std::function<void()> work;
    {
        MutexLock lock(mutex_);
        if (items_.empty()) return false;
        work = std::move(items_.front());
        items_.pop_front();
    }
    std::optional<MainQueueTurn> turn;
    // While main-queue work runs, a MainQueueTurn is held. The lock is already released, so the
    // work can queue more here.
    if (servesMain_) turn.emplace();
    work();
    return true;
}

std::size_t FakeSerialQueue::drain() {
    std::size_t count = 0;
    while (runNext()) ++count;
    return count;
}

std::size_t FakeSerialQueue::pending() const {
    MutexLock lock(mutex_);
    return items_.size();
}

bool FakeTimer::isRunning() const {
    MutexLock lock(mutex_);
    return running_ && !destroyed_;
}

bool FakeTimer::destroyed() const {
    MutexLock lock(mutex_);
    return destroyed_;
}

bool FakeTimer::fire() {
    std::function<void()> handler;
    {
        MutexLock lock(mutex_);
        if (!running_ || destroyed_) return false;
        // Copied so the handler stays alive through the call even if it destroys its own source.
        handler = handler_;
    }
    handler();
    return true;
}

void FakeTimer::setRunning(bool running) {
    MutexLock lock(mutex_);
    running_ = running;
}

void FakeTimer::markDestroyed() {
    // Declared before the lock, so the old handler and what it captured are destroyed after the
    // mutex is released.
    std::function<void()> handler;
    MutexLock lock(mutex_);
    destroyed_ = true;
    handler.swap(handler_);  // what the handler captured dies with the timer, as in real code
}

std::shared_ptr<SerialQueue> FakeDispatch::makeSerialQueue(std::string label) {
    auto queue = std::make_shared<FakeSerialQueue>(std::move(label));
    MutexLock lock(mutex_);
    queues_.push_back(queue);
    return queue;
}

std::unique_ptr<TimerSource> FakeDispatch::makeTimer(std::shared_ptr<SerialQueue> queue, double intervalSeconds,
                                                     std::function<void()> handler) {
    auto timer =
        std::make_shared<FakeTimer>(queue ? queue->label() : std::string(), intervalSeconds, std::move(handler));
    MutexLock lock(mutex_);
    timers_.push_back(timer);
    return std::make_unique<FakeTimerSource>(timer);
}

void FakeDispatch::asyncOnMainAfter(double seconds, std::function<void()> work) {
    // Without a clock, due is 0, yet queueDueWork returns at once when there is no clock, so such
    // work never runs.
    double due = clock_ ? clock_->now().secondsSince1970() + seconds : 0;
    MutexLock lock(mutex_);
    // upper_bound inserts after equal due times: with dues 5, 7, 7 a new 7 goes last, so ties keep
    // their queuing order.
    auto later = std::upper_bound(delayed_.begin(), delayed_.end(), due,
                                  [](double time, const Delayed& item) { return time < item.due; });
    delayed_.insert(later, Delayed{due, std::move(work)});
}

void FakeDispatch::queueDueWork() {
    if (!clock_) return;
    double now = clock_->now().secondsSince1970();
    std::vector<std::function<void()>> due;
    {
        MutexLock lock(mutex_);
        auto end = delayed_.begin();
        while (end != delayed_.end() && end->due <= now) due.push_back(std::move((end++)->work));
        delayed_.erase(delayed_.begin(), end);
    }
    for (auto& work : due) main_.async(std::move(work));
}

std::size_t FakeDispatch::pendingDelayed() const {
    MutexLock lock(mutex_);
    return delayed_.size();
}

bool FakeDispatch::serveMain() {
    queueDueWork();
    for (;;) {
        {
            MutexLock lock(mutex_);
            // The flag is cleared when seen, so one stop ends only one loop. A stop made before
            // serving ends it before any item runs.
            if (stopRequested_) {
                stopRequested_ = false;
                return true;
            }
        }
        if (!main_.runNext()) return false;
    }
}

void FakeDispatch::runMainLoop() { serveMain(); }

void FakeDispatch::runMainLoopFor(double seconds) {
    if (serveMain() || !clock_) return;
    // Example: with the clock at 100, work delayed 2 s is due at 102; running for 5 moves the
    // clock to 105, and the second serve runs that work.
    clock_->advance(seconds);
    serveMain();
}

void FakeDispatch::stopMainLoop() {
    MutexLock lock(mutex_);
    stopRequested_ = true;
}

std::vector<std::string> FakeDispatch::queueLabels() const {
    MutexLock lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& queue : queues_) labels.push_back(queue->label());
    return labels;
}

std::shared_ptr<FakeSerialQueue> FakeDispatch::queue(std::string_view label) const {
    MutexLock lock(mutex_);
    for (auto it = queues_.rbegin(); it != queues_.rend(); ++it)
        if ((*it)->label() == label) return *it;
    return nullptr;
}

std::vector<std::shared_ptr<FakeTimer>> FakeDispatch::timers() const {
    MutexLock lock(mutex_);
    return timers_;
}

std::size_t FakeDispatch::drainAll() {
    std::size_t total = 0;
    for (;;) {
        queueDueWork();
        std::size_t ran = main_.drain();
        std::vector<std::shared_ptr<FakeSerialQueue>> queues;
        {
            MutexLock lock(mutex_);
            // A copy, so the drains run without the dispatch mutex, and queues made meanwhile are
            // drained in the next round.
            queues = queues_;
        }
        for (const auto& queue : queues) ran += queue->drain();
        if (ran == 0) return total;
        total += ran;
    }
}

}  // namespace stillmoor::platform
