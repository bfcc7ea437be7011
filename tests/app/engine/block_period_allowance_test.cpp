/*
 * Tests an allowance break given as a bare number of minutes. It is counted per day, from the
 * block's start when that is later, or per current schedule entry, with warnings at the lead times
 * in notifyAllowancePeriod. Use is recorded as whole minutes of application use just before and
 * inside the expected period, then evaluateBudget reports the seconds left and whether the block
 * is released.
 */
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

// A running block listing one application whose use is counted; the breaks text is the minute
// count.
shared::Block gameBlock(const std::string& breaks, const std::string& type = "continuous") {
    shared::Block block = runningBlock(type);
    block.apps = {"app:Game.app:com.example.game"};
    block.breaks = breaks;
    return block;
}

// Ten minutes just before each period start must not count, so 30 minutes minus 5 used leaves 1800
// - 300 = 1500 s. Exactly 0 s left does not release. Unreadable or empty counts give no time, and
// 153722867280912931 minutes passes 2^63 - 1 seconds once multiplied by 60, so it gives none
// either.
TEST(BlockPeriodAllowance, MinutesCountPerDayOrPerScheduleEntry) {
    struct Case {
        std::string what;
        std::string minutes;
        Date now;
        Date periodStart;
        int usedMinutes;  // in the period, after 10 minutes just before it
        std::optional<std::int64_t> secondsLeft;
        bool released;
        std::string startTime = "2026,2,1,8,0";
        bool scheduled = false;  // inside an entry from Tuesday 09:00 to 12:00
    };
    const std::vector<Case> cases = {
        {"a block started today counts from its start", "30", at(2026, 3, 3, 16, 0), at(2026, 3, 3, 14, 0), 5, 1500,
         true, "2026,3,3,14,0"},
        {"after midnight from midnight", "30", at(2026, 3, 3, 0, 30), at(2026, 3, 3, 0, 0), 5, 1500, true},
        {"a scheduled block counts its entry", "30", at(2026, 3, 3, 10, 0), at(2026, 3, 3, 9, 0), 5, 1500, true,
         "2026,2,1,8,0", true},
        {"exactly used up", "30", at(2026, 3, 3, 16, 0), at(2026, 3, 3, 14, 0), 30, 0, false, "2026,3,3,14,0"},
        {"not a number", "abc", at(2026, 3, 3, 16, 0), at(2026, 3, 3, 14, 0), 5, std::nullopt, false},
        {"empty", "", at(2026, 3, 3, 16, 0), at(2026, 3, 3, 14, 0), 5, std::nullopt, false},
        {"beyond 64 bits of seconds", "153722867280912931", at(2026, 3, 3, 16, 0), at(2026, 3, 3, 14, 0), 5,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.now);
        shared::Block block = gameBlock(c.minutes, c.scheduled ? "scheduled" : "continuous");
        block.startTime = c.startTime;
        if (c.scheduled) block.schedule = {entry("2,9,0", "2,12,0", c.minutes)};
        harness.load(withBlock("Work", block));
        harness.appMinutes(c.periodStart.plusSeconds(-600), 10, "com.example.game");
        harness.appMinutes(c.periodStart, c.usedMinutes, "com.example.game");
        auto evaluation = evaluateBudget(harness);
        EXPECT_EQ(evaluation.secondsLeft, c.secondsLeft);
        EXPECT_EQ(evaluation.released, c.released);
    }
}

// With leads 5 and 10 and a 30-minute budget, 11 minutes left drop to 9 without landing on 10, so
// nothing is told; reaching exactly 5 warns once. Using the rest within the same minute and then
// running at the next minute posts no running-out message.
TEST(BlockPeriodAllowance, AWarningComesOnlyAtItsExactMinuteAndRunningOutOnce) {
    EngineHarness harness(at(2026, 3, 3, 10, 0, 3));
    shared::Settings settings = withBlock("Work", gameBlock("30"));
    settings.settings.notifyAllowancePeriod = "5,10";
    harness.load(settings);
    auto& clock = harness.agent.clock;
    const Date midnight = at(2026, 3, 3, 0, 0);

    harness.appMinutes(midnight, 19, "com.example.game");  // 11 minutes left
    evaluateBudget(harness);
    clock.set(at(2026, 3, 3, 10, 1, 3));
    harness.appMinutes(midnight.plusSeconds(19 * 60), 2, "com.example.game");  // 9: past 10 without landing on it
    evaluateBudget(harness);
    EXPECT_THAT(harness.events(), ElementsAre());

    clock.set(at(2026, 3, 3, 10, 2, 3));
    harness.appMinutes(midnight.plusSeconds(21 * 60), 4, "com.example.game");  // 5
    evaluateBudget(harness);
    clock.set(at(2026, 3, 3, 10, 2, 30));
    harness.appMinutes(midnight.plusSeconds(25 * 60), 5, "com.example.game");  // used up between minutes
    EXPECT_FALSE(evaluateBudget(harness, "Work", false).released);
    clock.set(at(2026, 3, 3, 10, 3, 3));
    evaluateBudget(harness);
    EXPECT_THAT(harness.events(), ElementsAre("Tue 10:02:03 You have 5 minute(s) left on your \"Work\" allowance."));
}

}  // namespace
}  // namespace stillmoor::engine::testing
