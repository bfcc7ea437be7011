/*
 * The test checks the "sessions" break rule, under which completed sessions of app use inside a
 * period count against an allowance. Each case records minutes of use of one app, runs the engine
 * at a new minute and expects the app to be let through (`blockedTimeWithBreaks` set and no
 * blocked apps) only while the allowance is not used up.
 */
#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

TEST(SessionAllowance, CompletedSessionsInThePeriodCountAgainstTheLimit) {
    struct Case {
        std::string what;
        std::string rule;
        Date now;
        Date useFrom;
        int useMinutes;
        // Whether the block lets the app through at `now`.
        bool released;
        std::string startTime = "2026,2,1,8,0";
        // When set, the block is scheduled and its entry carries the same rule.
        bool scheduled = false;  // inside an entry from Tuesday 09:30 to 12:00
    };
    // The use starts at Tuesday 9:00.
    const Date nine = at(2026, 3, 3, 9, 0);
    // The use runs from 9:00 to 9:05: at 9:05:20 that session is still under way and does not
    // count, while at 9:06 the same use has ended and uses the single allowed session.
    const std::vector<Case> cases = {
        {"no use", "sessions,1,day,0,0,6,0", at(2026, 3, 3, 9, 5, 20), nine, 0, true},
        {"the session under way does not count", "sessions,1,day,0,0,6,0", at(2026, 3, 3, 9, 5, 20), nine, 5, true},
        {"an ended session counts", "sessions,1,day,0,0,6,0", at(2026, 3, 3, 9, 6, 0), nine, 5, false},
        {"a session that reached its length counts", "sessions,1,day,3,0,6,0", at(2026, 3, 3, 9, 5, 20), nine, 5,
         false},
        {"one-minute sessions count at once", "sessions,2,day,1,0,6,0", at(2026, 3, 3, 9, 1, 30), nine, 2, false},
        {"use before the day's start", "sessions,1,day,0,0,6,0", at(2026, 3, 3, 9, 0), at(2026, 3, 3, 5, 0), 5, true},
        {"the last hour, without an entry", "sessions,1,60,0,0,0,0", at(2026, 3, 3, 10, 0), nine, 5, false},
        {"the last hour never reaches before the entry", "sessions,1,60,0,0,0,0", at(2026, 3, 3, 10, 0), nine, 5, true,
         "2026,2,1,8,0", true},
        {"the schedule period of a continuous block is since its start", "sessions,1,schedule,0,0,0,0",
         at(2026, 3, 3, 10, 0), nine, 5, true, "2026,3,3,9,30"},
        {"no sessions allowed", "sessions,0,day,0,0,6,0", at(2026, 3, 3, 9, 0), nine, 0, false},
        {"too short to read", "sessions,1,day", at(2026, 3, 3, 9, 0), nine, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.now);
        shared::Block block = runningBlock(c.scheduled ? "scheduled" : "continuous");
        block.apps = {"app:Game.app:com.example.game"};
        block.breaks = c.rule;
        block.startTime = c.startTime;
        if (c.scheduled) block.schedule = {entry("2,9,30", "2,12,0", c.rule)};
        shared::Settings settings = withBlock("Work", block);
        settings.settings.statsStrict = "true";
        harness.load(settings);
        // The case records `useMinutes` minutes of use for the app's identifier, starting at
        // `useFrom`.
        harness.appMinutes(c.useFrom, c.useMinutes, "com.example.game");
        // The run is flagged as the first of a new minute.
        harness.run(true);
        EXPECT_EQ(harness.outputs()->blockedTimeWithBreaks, c.released);
        // Let through, the block's entries are not counted as an allowance's are.
        EXPECT_TRUE(harness.outputs()->strictStatsApps.empty());
        // The app is blocked exactly when it is not let through.
        EXPECT_EQ(harness.outputs()->blockedApps.empty(), c.released);
    }
}

}  // namespace
}  // namespace stillmoor::engine::testing
