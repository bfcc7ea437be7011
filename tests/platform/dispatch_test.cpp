/*
 * Exercises the real dispatch from makeRealDispatch. Serial queues run items one at a time in
 * posting order, run a nested sync inline, rethrow exceptions and finish queued work when
 * released. Timers start suspended, tick on each resume, stop on suspend, and may be destroyed
 * during or by their handler. The main loop serves work from other threads, delayed work and timed
 * or stopped runs; the main-queue checks tie ownership to the thread serving the loop.
 */
#include "platform/dispatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_web_view.h"
#include "tests/support/poll.h"

namespace stillmoor::platform {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Counts timer ticks and lets the test wait for a number of them with a deadline.
class TickCounter {
public:
    // Every waiter is woken so waitFor can recheck the count under the lock.
    void tick() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    // Returns false when the count is not reached within the limit, so a test fails instead of
    // hanging.
    bool waitFor(int count, std::chrono::seconds limit = testing::kPatience) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(Dispatch, SerialQueueRunsWorkInOrderOneAtATime) {
    auto dispatch = makeRealDispatch();
    auto queue = dispatch->makeSerialQueue("com.stillmoorhq.blocker-timer1-queue");
    EXPECT_EQ(queue->label(), "com.stillmoorhq.blocker-timer1-queue");

    // inside counts items running at once; a non-zero result from fetch_add means another item was
    // still in progress.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;  // touched only by the queue, read after sync
    std::vector<std::thread> producers;
    for (int producer = 0; producer < 2; ++producer)
        producers.emplace_back([&, producer] {
            for (int i = 0; i < 100; ++i)
                queue->async([&, producer, i] {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    // Encodes producer and index, e.g. producer 1's item 42 is 1042; with fewer
                    // than 1000 items, /1000 and %1000 recover both.
                    order.push_back(producer * 1000 + i);
                    inside.fetch_sub(1);
                });
        });
    for (auto& producer : producers) producer.join();
    // An empty sync returns only after every earlier item has run, so order can be read from this
    // thread.
    queue->sync([] {});

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    // Each producer's items keep their order.
    int last[2] = {-1, -1};
    for (int item : order) {
        int producer = item / 1000;
        EXPECT_LT(last[producer], item % 1000);
        last[producer] = item % 1000;
    }
}

TEST(Dispatch, SyncWaitsPassesExceptionsAndRunsAtOnceFromItsOwnQueue) {
    auto dispatch = makeRealDispatch();
    auto queue = dispatch->makeSerialQueue("q");
    std::thread::id worker;
    bool nestedRan = false;
    queue->sync([&] {
        worker = std::this_thread::get_id();
        // A sync from the queue's own thread runs at once; waiting for the queue would wait on the
        // item now running.
        queue->sync([&] { nestedRan = true; });
    });
    EXPECT_TRUE(nestedRan);
    EXPECT_NE(worker, std::this_thread::get_id());
    // The exception thrown inside the work reaches the sync caller.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

TEST(Dispatch, WorkQueuedBeforeTheQueueEndsStillRuns) {
    auto dispatch = makeRealDispatch();
    auto queue = dispatch->makeSerialQueue("q");
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    auto count = std::make_shared<std::atomic<int>>(0);
    // The first item blocks on the gate, so all twenty increments are queued behind it; count
    // being 20 after reset shows release waits for them.
    queue->async([opened] { opened.wait(); });
    for (int i = 0; i < 20; ++i) queue->async([count] { ++*count; });
    gate.set_value();
    queue.reset();
    EXPECT_EQ(*count, 20);
}

TEST(Dispatch, TimerStartsSuspendedTicksAtOnceOnEachResumeAndStopsWhenSuspended) {
    auto dispatch = makeRealDispatch();
    auto queue = dispatch->makeSerialQueue("com.stillmoorhq.blocker-timer5-queue");
    TickCounter slow;
    TickCounter fast;
    // An hour apart: within the test every tick of it is one at resume.
    auto slowTimer = dispatch->makeTimer(queue, 3600.0, [&] { slow.tick(); });
    auto fastTimer = dispatch->makeTimer(queue, 0.01, [&] { fast.tick(); });
    EXPECT_FALSE(slowTimer->isRunning());

    slowTimer->resume();
    EXPECT_TRUE(slowTimer->isRunning());
    ASSERT_TRUE(slow.waitFor(1));

    fastTimer->resume();
    ASSERT_TRUE(fast.waitFor(3));

    slowTimer->suspend();
    EXPECT_FALSE(slowTimer->isRunning());
    // A second resume ticks at once, without waiting out the hour.
    slowTimer->resume();
    ASSERT_TRUE(slow.waitFor(2));

    fastTimer->suspend();
    queue->sync([] {});  // a tick under way has finished
    int stopped = fast.count();
    // A witness as fast on the same queue: while it ticks five times, a running timer would tick too.
    TickCounter witness;
    auto witnessTimer = dispatch->makeTimer(queue, 0.01, [&] { witness.tick(); });
    witnessTimer->resume();
    ASSERT_TRUE(witness.waitFor(5));
    EXPECT_EQ(fast.count(), stopped);
}

TEST(Dispatch, DestroyingATimerWaitsForItsRunningHandlerAndNoneRunsAfter) {
    auto dispatch = makeRealDispatch();
    auto queue = dispatch->makeSerialQueue("q");
    std::promise<void> started;
    std::promise<void> gate;
    auto opened = gate.get_future();
    std::atomic<bool> finished{false};
    auto calls = std::make_shared<int>(0);  // freed with the test: a late handler would touch freed memory
    auto timer = dispatch->makeTimer(queue, 0.001, [&, calls] {
        // Only the first call blocks; later ticks return early, since setting a promise twice
        // throws.
        if (++*calls > 1) return;
        started.set_value();
        opened.wait();
        finished = true;
    });
    timer->resume();
    started.get_future().wait();

    std::atomic<bool> finishedWhenDestroyed{false};
    std::thread destroyer([&] {
        // Destroyed from another thread while the handler waits on the gate; finished is read as
        // soon as reset returns.
        timer.reset();
        finishedWhenDestroyed = finished.load();
    });
    gate.set_value();
    destroyer.join();
    EXPECT_TRUE(finishedWhenDestroyed);

    int callsAfterDestruction = *calls;
    // Any tick queued before destruction would run ahead of this empty item, yet the handler count
    // must not change.
    queue->sync([] {});
    EXPECT_EQ(*calls, callsAfterDestruction);
}

TEST(Dispatch, TimerMayBeDestroyedFromItsOwnHandler) {
    auto dispatch = makeRealDispatch();
    auto queue = dispatch->makeSerialQueue("q");
    std::promise<void> done;
    std::unique_ptr<TimerSource> timer;
    // Timer made and resumed on its own queue, the thread its handler runs on.
    queue->sync([&] {
        timer = dispatch->makeTimer(queue, 0.001, [&] {
            timer.reset();
            done.set_value();
        });
        timer->resume();
    });
    ASSERT_EQ(done.get_future().wait_for(testing::kPatience), std::future_status::ready);
    // Read on the queue so the check comes after the handler's reset.
    queue->sync([&] { EXPECT_EQ(timer, nullptr); });
}

TEST(Dispatch, TimerHoldingTheLastReferenceToItsQueueMayBeDestroyedFromItsHandler) {
    auto dispatch = makeRealDispatch();
    std::promise<void> resumed;
    std::promise<void> done;
    auto holder = std::make_shared<std::unique_ptr<TimerSource>>();
    {
        // The queue's only named reference ends with this block, leaving the timer holding the
        // last one.
        auto queue = dispatch->makeSerialQueue("q");
        // The handler waits until resume has returned: destroying the timer while resume still
        // runs on it would be the test's own use after free.
        *holder = dispatch->makeTimer(queue, 0.001, [holder, resumedFuture = resumed.get_future().share(), &done] {
            resumedFuture.wait();
            holder->reset();
            done.set_value();
        });
    }
    (*holder)->resume();
    resumed.set_value();
    EXPECT_EQ(done.get_future().wait_for(testing::kPatience), std::future_status::ready);
}

TEST(Dispatch, MainLoopServesWorkFromOtherThreadsUntilStopped) {
    auto dispatch = makeRealDispatch();
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            dispatch->mainQueue().async([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        // This sync blocks the poster until the loop runs it, so 3 follows 0, 1 and 2; the stop
        // posted after it runs last.
        dispatch->mainQueue().sync([&] { order.push_back(3); });
        dispatch->mainQueue().async([&] { dispatch->stopMainLoop(); });
    });
    dispatch->runMainLoop();
    poster.join();

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

    bool inline_ = false;
    // A sync from inside main-queue work runs inline; a zero-length run still serves the item
    // already queued.
    dispatch->mainQueue().async([&] { dispatch->mainQueue().sync([&] { inline_ = true; }); });
    dispatch->runMainLoopFor(0.0);
    EXPECT_TRUE(inline_);
}

TEST(Dispatch, DelayedWorkRunsOnTheMainLoopOnlyOnceItsTimeHasCome) {
    auto dispatch = makeRealDispatch();
    std::vector<int> order;
    auto start = SteadyClock::now();
    SteadyClock::time_point ranAt;
    // Posted in reverse of their due order; the 0.2 s item stops the loop, so it must run last.
    dispatch->asyncOnMainAfter(0.2, [&] {
        order.push_back(2);
        ranAt = SteadyClock::now();
        dispatch->stopMainLoop();
    });
    dispatch->asyncOnMainAfter(0.05, [&] { order.push_back(1); });
    dispatch->mainQueue().async([&] { order.push_back(0); });
    dispatch->runMainLoop();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(ranAt - start, 200ms);
}

TEST(Dispatch, TimedMainLoopEndsAtItsDeadlineOrEarlyWhenStopped) {
    auto dispatch = makeRealDispatch();

    auto start = SteadyClock::now();
    // With nothing queued, a timed run still lasts until its deadline.
    dispatch->runMainLoopFor(0.05);
    EXPECT_GE(SteadyClock::now() - start, 50ms);

    // The stopped loops below return before their own deadline, however slow the machine.
    constexpr double kDeadline = 600;
    // A stop asked for before the loop runs is kept for it.
    dispatch->stopMainLoop();
    start = SteadyClock::now();
    dispatch->runMainLoopFor(kDeadline);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::duration<double>(kDeadline));

    // The stop may land before or during the run; either way the run ends early.
    std::thread stopper([&] { dispatch->stopMainLoop(); });
    start = SteadyClock::now();
    dispatch->runMainLoopFor(kDeadline);
    stopper.join();
    EXPECT_LT(SteadyClock::now() - start, std::chrono::duration<double>(kDeadline));
}

bool onMainQueueFromAnotherThread() {
    // Starts true, so only the other thread's false answer changes it.
    bool on = true;
    std::thread([&] { on = isOnMainQueue(); }).join();
    return on;
}

// The first thread owns the main queue until a loop serves it; the serving thread owns it then.
TEST(MainQueue, BelongsToTheThreadServingTheLoopOrElseToTheFirstThread) {
    EXPECT_TRUE(isOnMainQueue());
    EXPECT_FALSE(onMainQueueFromAnotherThread());

    auto dispatch = makeRealDispatch();
    std::thread loop([&] { dispatch->runMainLoop(); });
    std::promise<bool> inWork;
    dispatch->mainQueue().async([&] { inWork.set_value(isOnMainQueue()); });
    auto answer = inWork.get_future();
    ASSERT_EQ(answer.wait_for(testing::kPatience), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    // The loop still runs, waiting for work: the first thread is not the main queue meanwhile.
    EXPECT_FALSE(isOnMainQueue());
    dispatch->stopMainLoop();
    loop.join();
    // Once the loop stops, the first thread owns the main queue again.
    EXPECT_TRUE(isOnMainQueue());
}

TEST(MainQueueDeathTest, ACallFromAnotherThreadEndsTheProgramNamingItsPlace) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked only in builds with assertions";
#else
    // The threadsafe style runs each death statement in a re-executed copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { assertOnMainQueue(); }).join(),
                 "dispatch_test.cpp:[0-9]+: called off the main queue");
    // The platform's faces of the window check it too.
    FakeWebView web;
    EXPECT_DEATH(std::thread([&] { web.evaluate("focusLost();"); }).join(), "called off the main queue");
    // The same call from the first thread, with no loop running, does not end the program.
    assertOnMainQueue();
#endif
}

}  // namespace
}  // namespace stillmoor::platform
