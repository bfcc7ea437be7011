/*
 * Checks the fake dispatch that tests drive by hand. Serial queues and the main queue hold work
 * until drained, and a drain also runs what was queued during it. Timers tick only while resumed
 * and only when fired by hand. Delayed work waits on a fake clock that a timed main loop moves
 * forward. Main-queue work counts as on the main queue whichever thread drains it.
 */
#include "platform/fake/fake_dispatch.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::platform {
namespace {

TEST(FakeDispatch, QueuesRunNothingUntilDrainedThenAlsoWhatWasQueuedMeanwhile) {
    FakeDispatch dispatch;
    auto queue = dispatch.makeSerialQueue("com.stillmoorhq.blocker-timer1-queue");
    std::vector<int> ran;
    queue->async([&] {
        ran.push_back(1);
        queue->async([&] { ran.push_back(3); });
        dispatch.mainQueue().async([&] { ran.push_back(4); });
    });
    queue->async([&] { ran.push_back(2); });
    // async only queues the work; nothing runs until a drain.
    EXPECT_TRUE(ran.empty());

    // drain returns how many items it ran: the two queued before it and the one the first item
    // queued, in order. The main-queue item waits.
    EXPECT_EQ(dispatch.queue("com.stillmoorhq.blocker-timer1-queue")->drain(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // drainAll then finds the one item left, on the main queue.
    EXPECT_EQ(dispatch.drainAll(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    // Only serial queues made by name are listed; the main queue is not among them.
    EXPECT_EQ(dispatch.queueLabels(), std::vector<std::string>{"com.stillmoorhq.blocker-timer1-queue"});
}

TEST(FakeDispatch, TimersFireOnlyWhileResumedAndAreRecorded) {
    FakeDispatch dispatch;
    auto queue = dispatch.makeSerialQueue("com.stillmoorhq.blocker-timerSettings-queue");
    int ticks = 0;
    auto timer = dispatch.makeTimer(queue, 0.5, [&] { ++ticks; });
    auto recorded = dispatch.timers().at(0);
    EXPECT_EQ(recorded->interval(), 0.5);
    EXPECT_EQ(recorded->queueLabel(), "com.stillmoorhq.blocker-timerSettings-queue");

    // A new timer is suspended, so firing it by hand runs nothing and reports false.
    EXPECT_FALSE(recorded->fire());
    timer->resume();
    EXPECT_TRUE(recorded->fire());
    timer->suspend();
    EXPECT_FALSE(recorded->fire());
    timer->resume();
    // Releasing the last handle destroys the timer even while resumed. The recorded entry stays to
    // be inspected but no longer fires.
    timer.reset();
    EXPECT_TRUE(recorded->destroyed());
    EXPECT_FALSE(recorded->fire());
    // Of the four fires, only the one made while resumed ticked.
    EXPECT_EQ(ticks, 1);
}

TEST(FakeDispatch, TimedMainLoopMovesTheClockUnlessStopped) {
    FakeClock clock(Date::fromSecondsSince1970(1000));
    FakeDispatch dispatch(&clock);
    bool ran = false;
    dispatch.mainQueue().async([&] { ran = true; });
    // The queued main work runs, and the fake clock moves on by the whole tenth of a second.
    dispatch.runMainLoopFor(0.1);
    EXPECT_TRUE(ran);
    EXPECT_DOUBLE_EQ(clock.now().secondsSince1970(), 1000.1);

    dispatch.mainQueue().async([&] { dispatch.stopMainLoop(); });
    dispatch.runMainLoopFor(0.1);
    // Stopping from inside the loop leaves the clock where it was, at 1000.1.
    EXPECT_DOUBLE_EQ(clock.now().secondsSince1970(), 1000.1);
}

TEST(FakeDispatch, DelayedWorkJoinsTheMainQueueWhenTheClockReachesItsTime) {
    FakeClock clock(Date::fromSecondsSince1970(1000));
    FakeDispatch dispatch(&clock);
    std::vector<int> ran;
    // Delays count from the clock's 1000 seconds, so the three items fall due at 1005, 1002 and
    // 1005.
    dispatch.asyncOnMainAfter(5.0, [&] { ran.push_back(5); });
    dispatch.asyncOnMainAfter(2.0, [&] { ran.push_back(2); });
    dispatch.asyncOnMainAfter(5.0, [&] { ran.push_back(6); });
    // Draining does not move the clock, so nothing is due yet.
    dispatch.drainAll();
    EXPECT_TRUE(ran.empty());

    clock.advance(4.9);
    dispatch.drainAll();
    EXPECT_EQ(ran, std::vector<int>{2});
    // At 1004.9 only the item due at 1002 has joined the main queue; two are still waiting.
    EXPECT_EQ(dispatch.pendingDelayed(), 2u);

    dispatch.runMainLoopFor(0.1);
    // The loop's tenth of a second brings the clock to 1005, and both items due then run in the
    // order they were asked for.
    EXPECT_EQ(ran, (std::vector<int>{2, 5, 6}));
    EXPECT_EQ(dispatch.pendingDelayed(), 0u);
}

// Whichever thread drains it, the fake main queue's work runs as the main queue's; no other
// queue's does.
TEST(FakeDispatch, MainQueueWorkCountsAsOnTheMainQueueWhoeverDrainsIt) {
    FakeDispatch dispatch;
    auto queue = dispatch.makeSerialQueue("worker");
    std::vector<bool> on;
    dispatch.mainQueue().async([&] { on.push_back(isOnMainQueue()); });
    queue->async([&] { on.push_back(isOnMainQueue()); });
    // A separate thread drains both queues, so the main-queue check cannot rest on which thread
    // calls it.
    std::thread([&] {
        dispatch.main().drain();
        dispatch.queue("worker")->drain();
    }).join();
    EXPECT_EQ(on, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace stillmoor::platform
