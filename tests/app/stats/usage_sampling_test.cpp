/*
 * Drives the per-tick usage sampler against a fake agent. Each test sets the settings, the engine
 * outputs, the frontmost and running applications and the session's idleness, then runs one
 * sampling pass and drains what it added. The fixture keeps one settings document and hands it to
 * the agent whole after every change. Each publish replaces the engine outputs entirely, so any
 * field a test leaves unset falls back to its default. Draining after every pass means each
 * assertion sees a single tick's seconds, which is five per counted key in these cases.
 */
#include "app/stats/usage_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/agent/agent_state.h"
#include "tests/app/stats/accounting_fixture.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::stats {
namespace {

using agent::EngineOutputs;
using agent::ListedEntry;
using platform::RunningApplication;

class UsageSampling : public ::testing::Test {
protected:
    UsageSampling() { agent_.setSettings(settings_); }

    agent::AgentState& state() { return *agent_.state; }

    // Changes go into the fixture's copy, and the whole document is then given to the agent again;
    // editing settings_ without this call leaves the agent on the old values.
    void setSettings(const std::function<void(shared::SubSettings&)>& change) {
        change(settings_.settings);
        agent_.setSettings(settings_);
    }

    // Builds a fresh outputs object on every call, so a later publish does not keep fields that an
    // earlier one set.
    void publish(const std::function<void(agent::EngineOutputs&)>& fill) {
        auto outputs = std::make_shared<agent::EngineOutputs>();
        fill(*outputs);
        state().outputs.publish(outputs);
    }

    // An executable as the system names it, placed under the test's root.
    std::string underRoot(const std::string& systemPath) const { return agent_.root.path().string() + systemPath; }

    // What one tick's accounting added.
    agent::UsageBatch sampleOnce() {
        trackFrontmostAppUsage(samplingContext(state()));
        // take() empties the accumulators, so consecutive calls never add up across ticks.
        return state().usageAccumulators.take();
    }

    testing::FakeAgent agent_;
    shared::Settings settings_;
};

TEST_F(UsageSampling, TheUserCountsAsActiveBelowThreeMinutesOfIdleness) {
    // NaN stands for an idle time the session could not report; the two NaN cases show that the
    // flag is then left as it was, whether active or not.
    const double notTold = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double idle;
        bool before;
        bool after;
    };
    // The boundary is strict: 179.9 seconds keeps the user active, and exactly 180 makes them
    // inactive.
    const Case cases[] = {
        {0, false, true},   {179.9, false, true},  {180.0, true, false},
        {600, true, false}, {notTold, true, true}, {notTold, false, false},
    };
    for (const auto& c : cases) {
        state().userActive = c.before;
        agent_.session.setIdleSeconds(c.idle);
        sampleIdleTime(samplingContext(state()));
        EXPECT_EQ(state().userActive, c.after) << c.idle << " seconds idle, active before: " << c.before;
    }
}

TEST_F(UsageSampling, TheFrontmostApplicationIsCountedByItsKey) {
    struct Case {
        RunningApplication front;
        agent::UsageSeconds appUsage;
    };
    // The key is the bundle identifier lowercased, or, without one, the executable path lowercased
    // with the test root dropped, as the third case shows. An empty identifier and path count
    // nothing, and so do the three system identifiers listed.
    const Case cases[] = {
        {runningApp(1, "Com.Example.App", "/x/App"), {{"com.example.app", 5}}},
        {runningApp(1, "", "/usr/local/bin/tool"), {{"/usr/local/bin/tool", 5}}},
        {runningApp(1, "", underRoot("/Applications/Tools/Sync Tool")), {{"/applications/tools/sync tool", 5}}},
        {runningApp(1, "", ""), {}},
        {runningApp(1, "com.apple.finder", "/x/Finder"), {}},
        {runningApp(1, "com.apple.ScreenSaver.Engine", "/x/Engine"), {}},
        {runningApp(1, "com.apple.loginwindow", "/x/loginwindow"), {}},
    };
    // Blocking is on for every case, so blocked time always lands in the without-breaks category.
    publish([](agent::EngineOutputs& o) { o.blockingNow = true; });
    for (const auto& c : cases) {
        agent_.workspace.setFrontmostApplication(c.front);
        auto batch = sampleOnce();
        EXPECT_EQ(batch.appUsage, c.appUsage) << c.front.bundleIdentifier << " " << c.front.executablePath;
        // Time at the computer counts whatever is in front.
        EXPECT_EQ(batch.blockedTime, (agent::BlockedTimeSeconds{{kBlockedWithoutBreaks, 5}}));
        // No strict entries are published in this test, so nothing gains strict time.
        EXPECT_TRUE(batch.strictAppUsage.empty());
    }
}

TEST_F(UsageSampling, BlockedTimeFallsIntoTheCategoryOfTheBlockState) {
    struct Case {
        bool blockingNow;
        bool withBreaks;
        double category;
    };
    // The breaks flag only picks a category while blocking; when not blocking, both flag values
    // land in kNotBlocked.
    const Case cases[] = {
        {true, false, kBlockedWithoutBreaks},
        {true, true, kBlockedWithBreaks},
        {false, false, kNotBlocked},
        {false, true, kNotBlocked},
    };
    agent_.workspace.setFrontmostApplication(runningApp(1, "com.example.app", "/x/App"));
    for (const auto& c : cases) {
        publish([&](agent::EngineOutputs& o) {
            o.blockingNow = c.blockingNow;
            o.blockedTimeWithBreaks = c.withBreaks;
        });
        EXPECT_EQ(sampleOnce().blockedTime, (agent::BlockedTimeSeconds{{c.category, 5}}))
            << c.blockingNow << " " << c.withBreaks;
    }
}

TEST_F(UsageSampling, AnIdleUserIsSampledOnlyUnderStrictStatisticsOrOffTheActiveSpace) {
    struct Case {
        bool active;
        const char* strict;
        bool offSpace;
        bool sampled;
    };
    // Only the exact text "true" turns on strict statistics, so "TRUE" leaves an idle user
    // unsampled; being off the active space lets an idle user be sampled even without strict
    // statistics.
    const Case cases[] = {
        {true, "false", false, true}, {false, "false", false, false}, {false, "true", false, true},
        {false, "false", true, true}, {false, "TRUE", false, false},
    };
    agent_.workspace.setFrontmostApplication(runningApp(1, "com.example.video", "/x/Video"));
    for (const auto& c : cases) {
        setSettings([&](shared::SubSettings& s) { s.statsStrict = c.strict; });
        state().userActive = c.active;
        state().notOnActiveSpace = c.offSpace;
        auto batch = sampleOnce();
        // The application entry and its blocked-time entry are counted together or not at all.
        EXPECT_EQ(batch.appUsage.size(), c.sampled ? 1u : 0u) << c.active << " " << c.strict << " " << c.offSpace;
        EXPECT_EQ(batch.blockedTime.size(), c.sampled ? 1u : 0u) << c.active << " " << c.strict << " " << c.offSpace;
    }
}

TEST_F(UsageSampling, NothingIsCountedWithoutStatisticsOrBehindALockedScreen) {
    agent_.workspace.setFrontmostApplication(runningApp(1, "com.example.app", "/x/App"));
    agent_.workspace.setRunningApplications({runningApp(2, "com.example.chat", "/x/Chat")});
    // Strict entries are published so the checks below also show that listed background
    // applications gain nothing.
    publish([](agent::EngineOutputs& o) { o.strictStatsApps = {{"Chat.app:com.example.chat", "Work"}}; });

    setSettings([](shared::SubSettings& s) { s.statsEnabled = "false"; });
    // statsEnabled set to "false" empties the whole batch, strict time included.
    EXPECT_TRUE(sampleOnce().empty());

    setSettings([](shared::SubSettings& s) { s.statsEnabled = "true"; });
    // With statistics enabled, a locked screen on its own is enough to count nothing.
    agent_.session.setScreenLocked(true);
    EXPECT_TRUE(sampleOnce().empty());

    testing::FakeAgent unloaded;  // no settings document yet
    unloaded.workspace.setFrontmostApplication(runningApp(1, "com.example.app", "/x/App"));
    // The sampler is called directly, because this agent never received a settings document; the
    // fixture's constructor would have given it one.
    trackFrontmostAppUsage(samplingContext(*unloaded.state));
    EXPECT_TRUE(unloaded.state->usageAccumulators.take().empty());
}

TEST_F(UsageSampling, ListedApplicationsInTheBackgroundGainStrictTimePerEntry) {
    const auto chat = runningApp(11, "Com.Example.Chat", "/x/Chat");
    const auto mail = runningApp(12, "com.example.mail", "/x/Mail");
    const auto sync = runningApp(13, "", underRoot("/Applications/Tools/Sync"));
    const auto toolsLookAlike = runningApp(14, "", underRoot("/Applications/ToolsExtra/Helper"));
    const auto game = runningApp(15, "", "/usr/local/games/Game");
    setSettings([](shared::SubSettings& s) { s.statsStrict = "true"; });
    publish([](agent::EngineOutputs& o) {
        o.blockingNow = true;
        // Matching uses the identifier after the first colon, ignoring case and anything after a
        // second colon. Each of the two chat entries adds five seconds, and the entry without a
        // colon adds nothing to any application.
        o.strictStatsApps = {{"Chat.app:com.example.chat", "Work"},
                             {"Chat.app:com.example.chat", "Evening"},
                             {"Mail.app:COM.EXAMPLE.MAIL:extra", "Work"},
                             {"no identifier", "Work"}};
        // A folder entry matches, ignoring case, executables below that folder relative to the
        // root. Tools/Sync counts while ToolsExtra/Helper does not, and the empty entries add
        // nothing.
        o.strictStatsFolders = {{"/applications/Tools", "Work"}, {"", "Work"}};
        // A file entry matches the executable's name regardless of case, while the key stays the
        // lowercased full path.
        o.strictStatsFiles = {{"GAME", "Work"}, {"", "Work"}};
    });
    agent_.workspace.setRunningApplications({chat, mail, sync, toolsLookAlike, game});
    state().userActive = false;  // strict time counts whether or not the user is there

    // With nothing in front, neither ordinary use nor blocked time is counted, even though
    // blocking is on.
    agent_.workspace.setFrontmostApplication(std::nullopt);
    auto batch = sampleOnce();
    EXPECT_EQ(batch.strictAppUsage, (agent::UsageSeconds{{"com.example.chat", 10},
                                                         {"com.example.mail", 5},
                                                         {"/applications/tools/sync", 5},
                                                         {"/usr/local/games/game", 5}}));
    EXPECT_TRUE(batch.appUsage.empty());
    EXPECT_TRUE(batch.blockedTime.empty());

    // In front, a listed application counts as ordinary use only.
    agent_.workspace.setFrontmostApplication(chat);
    // While chat is in front, its two strict entries drop out entirely; the other listed
    // applications keep their strict time.
    batch = sampleOnce();
    EXPECT_EQ(batch.appUsage, (agent::UsageSeconds{{"com.example.chat", 5}}));
    EXPECT_EQ(
        batch.strictAppUsage,
        (agent::UsageSeconds{{"com.example.mail", 5}, {"/applications/tools/sync", 5}, {"/usr/local/games/game", 5}}));
}

}  // namespace
}  // namespace stillmoor::stats
