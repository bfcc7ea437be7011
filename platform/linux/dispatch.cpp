#include "platform/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/mutex.h"

namespace stillmoor::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How many threads serve a main loop now, and how deep the calling thread's loops are nested.
std::atomic<int> servingThreads{0};
thread_local int servingDepth = 0;

// Seconds as a steady-clock duration, kept within a century so the arithmetic cannot overflow.
SteadyClock::duration durationOf(double seconds) {
    constexpr double kLongest = 100.0 * 365 * 24 * 3600;
    if (!(seconds > 0)) return SteadyClock::duration::zero();
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(std::clamp(seconds, 0.0, kLongest)));
}

// Runs `work` through `queue` and waits, passing on an exception it throws. On the thread that
// serves the queue it runs at once: waiting for itself would never end.
void runAndWait(SerialQueue& queue, bool onServingThread, std::function<void()> work) {
    if (onServingThread) {
        work();
        return;
    }
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    auto done = task->get_future();
    queue.async([task] { (*task)(); });
    done.get();
}

// What a timer runs, shared by the timer and the ticks it queued, so that a tick still queued when
// the timer goes finds it ended.
struct TimerHandler {
    Mutex mutex;  // held while the handler runs
    std::function<void()> handler GUARDED_BY(mutex);
    std::atomic<std::thread::id> thread{};
    std::atomic<bool> ended{false};

    void run() {
        MutexLock lock(mutex);
        if (ended) return;
        thread.store(std::this_thread::get_id());
        handler();
        thread.store(std::thread::id{});
    }

    // Waits for a running handler, unless called from it; none runs afterwards.
    void end() {
        ended = true;
        if (thread.load() == std::this_thread::get_id()) return;
        MutexLock lock(mutex);
        handler = nullptr;
    }
};

// A serial queue with a worker thread of its own, which also keeps the schedule of the queue's
// timers: a tick wakes one thread, the one that runs it.
class ThreadQueue final : public SerialQueue {
public:
    explicit ThreadQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
        worker_ = std::thread([state = state_] { serve(*state); });
    }

    // Work already queued still runs; then the worker ends, and timers tick no more.
    ~ThreadQueue() override {
        {
            MutexLock lock(state_->mutex);
            state_->closing = true;
        }
        state_->wake.notifyAll();
        // Dropped by its own last work item: the worker holds the state and ends on its own.
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }

    void async(std::function<void()> work) override {
        {
            MutexLock lock(state_->mutex);
            state_->items.push_back(std::move(work));
        }
        state_->wake.notifyOne();
    }

    void sync(std::function<void()> work) override {
        runAndWait(*this, worker_.get_id() == std::this_thread::get_id(), std::move(work));
    }

    const std::string& label() const override { return label_; }

    // A timer of the queue, suspended; its number.
    std::uint64_t addTimer(SteadyClock::duration interval, std::shared_ptr<TimerHandler> handler) {
        MutexLock lock(state_->mutex);
        const auto number = ++state_->lastTimer;
        state_->timers.emplace(number, Schedule{interval, {}, false, false, std::move(handler)});
        return number;
    }

    void resumeTimer(std::uint64_t number) {
        {
            MutexLock lock(state_->mutex);
            auto& schedule = state_->timers.at(number);
            if (schedule.resumed) return;
            schedule.resumed = true;
            schedule.next = SteadyClock::now();
        }
        state_->wake.notifyOne();
    }

    // A tick already queued is dropped when its turn comes.
    void suspendTimer(std::uint64_t number) {
        MutexLock lock(state_->mutex);
        state_->timers.at(number).resumed = false;
    }

    bool timerResumed(std::uint64_t number) const {
        MutexLock lock(state_->mutex);
        return state_->timers.at(number).resumed;
    }

    void removeTimer(std::uint64_t number) {
        MutexLock lock(state_->mutex);
        state_->timers.erase(number);
    }

private:
    struct Schedule {
        SteadyClock::duration interval{};
        SteadyClock::time_point next;
        bool resumed = false;
        bool queued = false;  // a tick waits on the queue; later ones merge into it
        std::shared_ptr<TimerHandler> handler;
    };

    struct State {
        mutable Mutex mutex;
        ConditionVariable wake;
        std::deque<std::function<void()>> items GUARDED_BY(mutex);
        bool closing GUARDED_BY(mutex) = false;
        std::map<std::uint64_t, Schedule> timers GUARDED_BY(mutex);
        std::uint64_t lastTimer GUARDED_BY(mutex) = 0;
    };

    // Queues a tick for each timer whose time has come, unless one waits already; when the next
    // is due.
    static std::optional<SteadyClock::time_point> queueDueTicks(State& state) REQUIRES(state.mutex) {
        std::optional<SteadyClock::time_point> earliest;
        const auto now = SteadyClock::now();
        for (auto& [number, schedule] : state.timers) {
            if (!schedule.resumed) continue;
            if (schedule.next <= now) {
                const auto missed = (now - schedule.next) / schedule.interval;
                schedule.next += (missed + 1) * schedule.interval;
                if (!schedule.queued) {
                    schedule.queued = true;
                    state.items.push_back([&state, timer = number, handler = schedule.handler] {
                        {
                            MutexLock lock(state.mutex);
                            auto found = state.timers.find(timer);
                            if (found == state.timers.end()) return;
                            found->second.queued = false;
                            if (!found->second.resumed) return;
                        }
                        handler->run();
                    });
                }
            }
            if (!earliest || schedule.next < *earliest) earliest = schedule.next;
        }
        return earliest;
    }

    static void serve(State& state) {
        MutexLock lock(state.mutex);
        for (;;) {
            const auto nextTick = state.closing ? std::nullopt : queueDueTicks(state);
            if (state.items.empty()) {
                if (state.closing) return;
                if (nextTick)
                    state.wake.waitUntil(state.mutex, *nextTick);
                else
                    state.wake.wait(state.mutex);
                continue;
            }
            auto work = std::move(state.items.front());
            state.items.pop_front();
            lock.unlock();
            work();
            work = nullptr;  // captured values die outside the lock
            lock.lock();
        }
    }

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

// The queue served by whichever thread runs the main loop.
class MainQueue final : public SerialQueue {
public:
    void async(std::function<void()> work) override {
        {
            MutexLock lock(mutex_);
            items_.push_back(std::move(work));
        }
        wake_.notifyAll();
    }

    void sync(std::function<void()> work) override {
        runAndWait(*this, loopThread_.load() == std::this_thread::get_id(), std::move(work));
    }

    const std::string& label() const override { return label_; }

    void asyncAt(SteadyClock::time_point due, std::function<void()> work) {
        {
            MutexLock lock(mutex_);
            delayed_.emplace(due, std::move(work));
        }
        wake_.notifyAll();
    }

    void serve(std::optional<SteadyClock::time_point> deadline) {
        MainQueueTurn turn;
        auto previous = loopThread_.exchange(std::this_thread::get_id());
        MutexLock lock(mutex_);
        for (;;) {
            if (stopRequested_) {
                stopRequested_ = false;
                break;
            }
            queueDueWork();
            if (!items_.empty()) {
                auto work = std::move(items_.front());
                items_.pop_front();
                lock.unlock();
                work();
                work = nullptr;
                lock.lock();
                if (deadline && SteadyClock::now() >= *deadline) break;
                continue;
            }
            if (deadline && SteadyClock::now() >= *deadline) break;
            auto until = deadline;
            if (!delayed_.empty() && (!until || delayed_.begin()->first < *until)) until = delayed_.begin()->first;
            if (until)
                wake_.waitUntil(mutex_, *until);
            else
                wake_.wait(mutex_);
        }
        lock.unlock();
        loopThread_.store(previous);
    }

    void stop() {
        {
            MutexLock lock(mutex_);
            stopRequested_ = true;
        }
        wake_.notifyAll();
    }

private:
    // Moves the delayed work whose time has come behind what is queued, earliest first.
    void queueDueWork() REQUIRES(mutex_) {
        auto now = SteadyClock::now();
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            items_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
    }

    const std::string label_ = "main";
    Mutex mutex_;
    ConditionVariable wake_;
    std::deque<std::function<void()>> items_ GUARDED_BY(mutex_);
    std::multimap<SteadyClock::time_point, std::function<void()>> delayed_ GUARDED_BY(mutex_);
    bool stopRequested_ GUARDED_BY(mutex_) = false;
    std::atomic<std::thread::id> loopThread_{};
};

// A repeating timer kept by the worker of its queue.
class QueueTimer final : public TimerSource {
public:
    QueueTimer(std::shared_ptr<ThreadQueue> queue, double intervalSeconds, std::function<void()> handler)
        : queue_(std::move(queue)), handler_(std::make_shared<TimerHandler>()) {
        {
            MutexLock lock(handler_->mutex);
            handler_->handler = std::move(handler);
        }
        // A zero or negative interval would spin; a millisecond is the shortest tick.
        number_ = queue_->addTimer(
            std::max<SteadyClock::duration>(durationOf(intervalSeconds), std::chrono::milliseconds(1)), handler_);
    }

    // The timer, not its ticks, keeps the queue: destroyed from its own handler while holding the
    // last reference, the queue ends on its worker, which lets it go on its own.
    ~QueueTimer() override {
        queue_->removeTimer(number_);
        handler_->end();
    }

    void resume() override { queue_->resumeTimer(number_); }
    void suspend() override { queue_->suspendTimer(number_); }
    bool isRunning() const override { return queue_->timerResumed(number_); }

private:
    std::shared_ptr<ThreadQueue> queue_;
    std::shared_ptr<TimerHandler> handler_;
    std::uint64_t number_ = 0;
};

class ThreadDispatch final : public Dispatch {
public:
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) override {
        return std::make_shared<ThreadQueue>(std::move(label));
    }

    std::unique_ptr<TimerSource> makeTimer(std::shared_ptr<SerialQueue> queue, double intervalSeconds,
                                           std::function<void()> handler) override {
        // Only its own queues keep timers.
        auto own = std::dynamic_pointer_cast<ThreadQueue>(std::move(queue));
        if (!own) throw std::invalid_argument("a timer needs a queue made by the same dispatch");
        return std::make_unique<QueueTimer>(std::move(own), intervalSeconds, std::move(handler));
    }

    SerialQueue& mainQueue() override { return main_; }

    void asyncOnMainAfter(double seconds, std::function<void()> work) override {
        main_.asyncAt(SteadyClock::now() + durationOf(seconds), std::move(work));
    }

    void runMainLoop() override { main_.serve(std::nullopt); }

    void runMainLoopFor(double seconds) override { main_.serve(SteadyClock::now() + durationOf(seconds)); }

    void stopMainLoop() override { main_.stop(); }

private:
    MainQueue main_;
};

}  // namespace

std::unique_ptr<Dispatch> makeRealDispatch() { return std::make_unique<ThreadDispatch>(); }

bool isOnMainQueue() {
    if (servingDepth > 0) return true;
    return servingThreads.load() == 0 && ::gettid() == ::getpid();
}

#ifndef NDEBUG
void assertOnMainQueue(const char* file, int line) {
    if (isOnMainQueue()) return;
    std::fprintf(stderr, "%s:%d: called off the main queue\n", file, line);
    std::abort();
}
#endif

MainQueueTurn::MainQueueTurn() {
    if (servingDepth++ == 0) servingThreads.fetch_add(1);
}

MainQueueTurn::~MainQueueTurn() {
    if (--servingDepth == 0) servingThreads.fetch_sub(1);
}

}  // namespace stillmoor::platform
