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

// A serial queue with a worker thread of its own.
class ThreadQueue final : public SerialQueue {
public:
    explicit ThreadQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
        worker_ = std::thread([state = state_] { serve(*state); });
    }

    // Work already queued still runs; then the worker ends.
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

private:
    struct State {
        Mutex mutex;
        ConditionVariable wake;
        std::deque<std::function<void()>> items GUARDED_BY(mutex);
        bool closing GUARDED_BY(mutex) = false;
    };

    static void serve(State& state) {
        MutexLock lock(state.mutex);
        for (;;) {
            while (!state.closing && state.items.empty()) state.wake.wait(state.mutex);
            if (state.items.empty()) return;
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

// A repeating timer: a thread of its own keeps the schedule and hands each tick to the queue.
class ThreadTimer final : public TimerSource {
public:
    ThreadTimer(std::shared_ptr<SerialQueue> queue, double intervalSeconds, std::function<void()> handler)
        : queue_(std::move(queue)), state_(std::make_shared<State>()) {
        // A zero or negative interval would spin; a millisecond is the shortest tick.
        state_->interval = std::max<SteadyClock::duration>(durationOf(intervalSeconds), std::chrono::milliseconds(1));
        state_->handler = std::move(handler);
        // The timer, not the scheduler thread, keeps the queue: were the thread to drop the last
        // reference as it ends, the queue would wait there for its worker, which may be the very
        // handler that is destroying the timer and waiting for that thread.
        scheduler_ = std::thread([state = state_, queue = queue_.get()] { keepSchedule(state, *queue); });
    }

    ~ThreadTimer() override {
        {
            MutexLock lock(state_->mutex);
            state_->cancelled = true;
        }
        state_->wake.notifyAll();
        scheduler_.join();
        // Destroyed from its own handler: that handler is the only one and it is already running.
        if (state_->handlerThread.load() == std::this_thread::get_id()) return;
        MutexLock handlerLock(state_->handlerMutex);  // waits for a running handler
        state_->handler = nullptr;
    }

    void resume() override {
        {
            MutexLock lock(state_->mutex);
            if (state_->resumed) return;
            state_->resumed = true;
            state_->next = SteadyClock::now();
        }
        state_->wake.notifyAll();
    }

    void suspend() override {
        {
            MutexLock lock(state_->mutex);
            state_->resumed = false;
        }
        state_->wake.notifyAll();
    }

    bool isRunning() const override {
        MutexLock lock(state_->mutex);
        return state_->resumed;
    }

private:
    struct State {
        Mutex mutex;
        ConditionVariable wake;
        bool resumed GUARDED_BY(mutex) = false;
        bool cancelled GUARDED_BY(mutex) = false;
        bool queued GUARDED_BY(mutex) = false;  // a tick waits on the queue; later ones merge into it
        SteadyClock::time_point next GUARDED_BY(mutex);
        SteadyClock::duration interval{};

        Mutex handlerMutex;  // held while the handler runs
        std::function<void()> handler GUARDED_BY(handlerMutex);
        std::atomic<std::thread::id> handlerThread{};

        void runTick() {
            {
                MutexLock lock(mutex);
                queued = false;
                if (cancelled || !resumed) return;
            }
            MutexLock handlerLock(handlerMutex);
            {
                MutexLock lock(mutex);
                if (cancelled) return;
            }
            handlerThread.store(std::this_thread::get_id());
            handler();
            handlerThread.store(std::thread::id{});
        }
    };

    static void keepSchedule(const std::shared_ptr<State>& state, SerialQueue& queue) {
        MutexLock lock(state->mutex);
        while (!state->cancelled) {
            if (!state->resumed) {
                state->wake.wait(state->mutex);
                continue;
            }
            auto now = SteadyClock::now();
            if (now < state->next) {
                state->wake.waitUntil(state->mutex, state->next);
                continue;
            }
            auto missed = (now - state->next) / state->interval;
            state->next += (missed + 1) * state->interval;
            if (state->queued) continue;
            state->queued = true;
            lock.unlock();
            queue.async([state] { state->runTick(); });
            lock.lock();
        }
    }

    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<State> state_;
    std::thread scheduler_;
};

class ThreadDispatch final : public Dispatch {
public:
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) override {
        return std::make_shared<ThreadQueue>(std::move(label));
    }

    std::unique_ptr<TimerSource> makeTimer(std::shared_ptr<SerialQueue> queue, double intervalSeconds,
                                           std::function<void()> handler) override {
        return std::make_unique<ThreadTimer>(std::move(queue), intervalSeconds, std::move(handler));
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
