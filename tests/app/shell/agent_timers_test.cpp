/*
 * The tests drive AgentTimers through the fake shell's dispatch timers and clock, with every step
 * replaced by a no-op or by a recorder. A one-second, a five-second and a half-second timer each
 * run on their own queue, and they fire only between start and suspend or stop. The one-second
 * tick writes statistics on the first tick of a minute, runs the engine from second 3 or at listed
 * seconds, publishes shared defaults on every tick and queues the statistics-file check.
 */
#include "app/shell/agent_timers.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/local_calendar.h"
#include "tests/support/fake_shell.h"

namespace stillmoor::shell {
namespace {

// The result is the local time as hh:mm:ss: 8 characters plus the terminator fit in the 16-byte
// buffer.
std::string clockText(Date date) {
    auto c = platform::local_calendar::components(date);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return text;
}

// The same day is used at the given local time, and the optional result is taken as present.
Date at(int hour, int minute, int second) { return *platform::local_calendar::date(2026, 3, 1, hour, minute, second); }

// Every step doing nothing, for a test to replace those it watches.
AgentSteps idleSteps() {
    // `idle` serves the steps that return nothing, and `done` serves those that report a storage
    // outcome.
    auto idle = [](ShellState&) {};
    auto done = [](ShellState&, const StepOutput&) { return storage::StepOutcome::done; };
    return {.resolveStandardDirectories = idle,
            .createAndOpenDatabases = done,
            .createTables = done,
            .migrateDatabases = done,
            .pruneOldStatistics = done,
            .writeNativeMessagingManifests = idle,
            .readPrivateModePolicies = idle,
            .loadSettings = done,
            .checkForUpdate = idle,
            .loadLocalUsers = idle,
            .consumeInstallMarker = idle,
            .autostartBlocks = idle,
            .runBlockEngine = [](ShellState&, engine::EngineRunReason) {},
            .buildStatusMenu = idle,
            .writeStatsToDatabase = idle,
            .publishSharedDefaults = idle,
            .unregisterLoginItem = idle,
            .tendDatabases = idle,
            .checkStatisticsFiles = idle,
            .sampleIdleTime = idle,
            .enforceAppBlocks = idle,
            .performDeviceBlockAction = idle,
            .enforceBrowserExtensions = idle,
            .checkSafariExtensionState = idle,
            .trackFrontmostAppUsage = idle,
            .blockSettingsChanges = idle,
            .createRestartMarker = idle,
            .handleAppActivation = [](ShellState&, const platform::SystemEventInfo&) {},
            .storeAndCloseDatabases = idle};
}

class AgentTimersTest : public ::testing::Test {
protected:
    AgentTimersTest() {
        // Each record is the event's name joined by "@" to the fake clock's time when the step
        // runs.
        auto record = [this](std::string what) { events.push_back(what + "@" + clockText(agent.clock.now())); };
        steps.writeStatsToDatabase = [record](ShellState&) { record("stats"); };
        // The label shows "changed" or "same" for a new minute and adds "listed" when the run
        // falls at a listed second.
        steps.runBlockEngine = [record](ShellState&, engine::EngineRunReason reason) {
            record(std::string("engine(") + (engine::isNewMinute(reason) ? "changed" : "same") +
                   (engine::isAtListedSecond(reason) ? ",listed)" : ")"));
        };
        steps.publishSharedDefaults = [this](ShellState&) { ++published; };
        steps.unregisterLoginItem = [this](ShellState&) { ++loginItemChecks; };
    }

    // The three intervals are distinct, so the first match is the timer wanted, and the result is
    // null if none matches. Timers from an earlier AgentTimers stay listed.
    std::shared_ptr<platform::FakeTimer> timer(double interval) {
        for (const auto& t : agent.dispatch.timers())
            if (t->interval() == interval) return t;
        return nullptr;
    }

    // The outputs published here list the seconds at which the timers run the engine.
    void listSeconds(std::vector<int> seconds) {
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->engineTriggerSeconds = std::move(seconds);
        agent.state->agent.outputs.publish(outputs);
    }

    testing::FakeShell agent;
    AgentSteps steps = idleSteps();
    std::vector<std::string> events;
    int published = 0;
    int loginItemChecks = 0;
};

// Before `start` no timer fires. A second `start` or `suspend` changes nothing, and `start` after
// `suspend` resumes all three.
TEST_F(AgentTimersTest, EachTickRunsOnItsOwnQueueOnceStarted) {
    AgentTimers timers(*agent.state, steps);
    struct Expected {
        double interval;
        std::string_view label;
    };
    for (auto [interval, label] : {Expected{1.0, kTimer1QueueLabel}, Expected{5.0, kTimer5QueueLabel},
                                   Expected{0.5, kTimerSettingsQueueLabel}}) {
        auto t = timer(interval);
        ASSERT_TRUE(t) << label;
        EXPECT_EQ(t->queueLabel(), label);
        EXPECT_FALSE(t->fire());
    }
    timers.start();
    timers.start();
    for (double interval : {1.0, 5.0, 0.5}) EXPECT_TRUE(timer(interval)->fire());
    timers.suspend();
    timers.suspend();
    for (double interval : {1.0, 5.0, 0.5}) EXPECT_FALSE(timer(interval)->fire());
    timers.start();
    for (double interval : {1.0, 5.0, 0.5}) EXPECT_TRUE(timer(interval)->fire());
}

TEST_F(AgentTimersTest, OneSecondTickWritesStatisticsOnANewMinuteAndRunsTheEngineWhenDue) {
    struct Case {
        std::string name;
        Date firstTick;
        std::vector<int> listedSeconds;
        std::vector<double> tickOffsets;  // seconds after the first tick
        std::vector<std::string> events;
    };
    // In the third case the offsets give 15:00:29, :30, :31 and 15:01:30. The engine runs at :30
    // in the same minute, and at 15:01:30, the first tick of the new minute, both the statistics
    // and the engine run.
    const Case cases[] = {
        {"new minute: statistics at once, the engine from second 3",
         at(14, 59, 58),
         {},
         {0, 1, 2, 3, 4, 5, 6},
         {"stats@15:00:00", "engine(changed)@15:00:03"}},
        {"a listed early second runs the engine once for the new minute",
         at(14, 59, 59),
         {1},
         {0, 1, 2, 3, 4, 5},
         {"stats@15:00:00", "engine(changed,listed)@15:00:01"}},
        {"a listed second runs the engine in the same minute, each time it comes",
         at(15, 0, 29),
         {30},
         {0, 1, 2, 61},
         {"engine(same,listed)@15:00:30", "stats@15:01:30", "engine(changed,listed)@15:01:30"}},
        {"nothing in the minute the agent started",
         at(10, 15, 30),
         {},
         {0, 1, 29, 30, 31, 32, 33},
         {"stats@10:16:00", "engine(changed)@10:16:03"}},
        {"a late tick past second 2 still runs the engine",
         at(15, 0, 1),
         {},
         {0, 59, 61, 64, 65},
         {"stats@15:01:00", "engine(changed)@15:01:05"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        published = 0;
        // The listed seconds are published before the timers are made, so the first tick already
        // sees them.
        listSeconds(c.listedSeconds);
        AgentTimers timers(*agent.state, steps);
        timers.start();
        // Each case makes a new AgentTimers and adds three more timers, so the third from last
        // belongs to this case and is checked to be the one-second timer.
        auto t = agent.dispatch.timers().at(agent.dispatch.timers().size() - 3);
        ASSERT_EQ(t->interval(), 1.0);
        for (double offset : c.tickOffsets) {
            // The clock is set before each fire, so each tick reads its own time.
            agent.clock.set(c.firstTick.plusSeconds(offset));
            ASSERT_TRUE(t->fire());
        }
        EXPECT_EQ(events, c.events);
        // Shared defaults are published once on every one-second tick.
        EXPECT_EQ(published, static_cast<int>(c.tickOffsets.size()));
    }
}

// The check of the statistics files takes as long as their tables: the one-second tick queues it
// on a queue of its own, once while it waits there, and the timers' end waits for it.
TEST_F(AgentTimersTest, OneSecondTickQueuesTheStatisticsCheckOnAQueueOfItsOwn) {
    int checks = 0;
    steps.checkStatisticsFiles = [&](ShellState&) { ++checks; };
    AgentTimers timers(*agent.state, steps);
    const auto queue = agent.dispatch.queue(kCheckQueueLabel);
    ASSERT_TRUE(queue);
    timers.start();
    // Two ticks before the queue drains leave only one check waiting.
    ASSERT_TRUE(timer(1.0)->fire());
    ASSERT_TRUE(timer(1.0)->fire());
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(queue->drain(), 1u);
    EXPECT_EQ(checks, 1);
    ASSERT_TRUE(timer(1.0)->fire());
    // The third tick queued another check, and `stop` runs it before returning.
    timers.stop();
    EXPECT_EQ(checks, 2);
}

// `timer5Elapsed` is called directly, with no timer started.
TEST_F(AgentTimersTest, FiveSecondTickSamplesIdlenessThenEnforcesInOrder) {
    std::vector<std::string> calls;
    for (auto [step, name] :
         {std::pair{&AgentSteps::sampleIdleTime, "idle"}, std::pair{&AgentSteps::enforceAppBlocks, "apps"},
          std::pair{&AgentSteps::performDeviceBlockAction, "device"},
          std::pair{&AgentSteps::enforceBrowserExtensions, "extensions"},
          std::pair{&AgentSteps::checkSafariExtensionState, "safari"},
          std::pair{&AgentSteps::trackFrontmostAppUsage, "usage"}}) {
        // `name` is copied into each lambda, so each step keeps its own label after the loop.
        steps.*step = [&calls, name = name](ShellState&) { calls.push_back(name); };
    }
    AgentTimers timers(*agent.state, steps);
    timers.timer5Elapsed();
    EXPECT_EQ(calls, (std::vector<std::string>{"idle", "apps", "device", "extensions", "safari", "usage"}));
}

// Half-second ticks call only `blockSettingsChanges`, and neither statistics nor the engine are
// recorded.
TEST_F(AgentTimersTest, HalfSecondTickOnlyGuardsTheSettingsPanes) {
    int guards = 0;
    steps.blockSettingsChanges = [&](ShellState&) { ++guards; };
    AgentTimers timers(*agent.state, steps);
    timers.start();
    ASSERT_TRUE(timer(0.5)->fire());
    EXPECT_EQ(guards, 1);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace stillmoor::shell
