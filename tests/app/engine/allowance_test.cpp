/*
 * Tests how the engine counts an allowance break written as
 * "allowance,amount,unit,period,day,hour,minute": where its counting period starts, how the amount
 * becomes seconds, and what is posted as it runs low or out. Each test loads a running block into
 * EngineHarness, records website or application use at chosen times and runs the engine through
 * evaluateBudget or run. It then reads the seconds left, whether the block is released, the
 * remembered allowance, the notes and the events and notifications posted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

// A running block of the given type with one website, whose use the allowance counts; the breaks
// text is stored as given.
shared::Block websiteBlock(const std::string& breaks, const std::string& type = "continuous") {
    shared::Block block = runningBlock(type);
    block.web = {"site.example"};
    block.breaks = breaks;
    return block;
}

// With 100 minutes (6000 s) and use placed around each expected start, only a period starting
// exactly there leaves 5994 s. A day from 18:00 seen on Tuesday 09:00 began Monday 18:00. A week
// from Monday 09:00 seen on Monday 08:00 began the Monday before. "90" at 10:00 reaches back to
// 08:30, but not past the block's start or the current schedule entry's start, 09:15 here.
TEST(Allowance, EachPeriodCountsFromItsStart) {
    struct Case {
        std::string what;
        std::string breaks;
        Date now;
        Date expectedStart;
        std::string startTime = "2026,2,1,8,0";
        bool scheduled = false;  // inside an entry from Tuesday 09:15 to 18:00
    };
    // 1 March 2026 is a Sunday.
    const std::vector<Case> cases = {
        {"day from 18:00, in the morning", "allowance,100,m,day,0,18,0", at(2026, 3, 3, 9, 0), at(2026, 3, 2, 18, 0)},
        {"day from 18:00, after it", "allowance,100,m,day,0,18,0", at(2026, 3, 3, 18, 30), at(2026, 3, 3, 18, 0)},
        {"week from Monday 0:00, on Monday", "allowance,100,m,week,1,0,0", at(2026, 3, 2, 8, 0), at(2026, 3, 2, 0, 0)},
        {"week from Monday 9:00, on Monday before it", "allowance,100,m,week,1,9,0", at(2026, 3, 2, 8, 0),
         at(2026, 2, 23, 9, 0)},
        {"weekday 7 is Sunday", "allowance,100,m,week,7,0,0", at(2026, 3, 2, 8, 0), at(2026, 3, 1, 0, 0)},
        {"month, its day and time ignored", "allowance,100,m,month,5,8,30", at(2026, 3, 3, 10, 0),
         at(2026, 3, 1, 0, 0)},
        {"week of a block started today", "allowance,100,m,week,1,0,0", at(2026, 3, 4, 16, 0), at(2026, 3, 4, 14, 0),
         "2026,3,4,14,0"},
        {"last 90 minutes", "allowance,100,m,90,0,0,0", at(2026, 3, 3, 10, 0), at(2026, 3, 3, 8, 30)},
        {"last 90 minutes of a block started within them", "allowance,100,m,90,0,0,0", at(2026, 3, 3, 10, 0),
         at(2026, 3, 3, 9, 0), "2026,3,3,9,0"},
        {"last 90 minutes inside a schedule entry", "allowance,100,m,90,0,0,0", at(2026, 3, 3, 10, 0),
         at(2026, 3, 3, 9, 15), "2026,2,1,8,0", true},
        {"the schedule entry", "allowance,100,m,schedule,0,0,0", at(2026, 3, 3, 12, 0), at(2026, 3, 3, 9, 15),
         "2026,2,1,8,0", true},
        {"the schedule period of a continuous block is since its start", "allowance,100,m,schedule,0,0,0",
         at(2026, 3, 3, 10, 0), at(2026, 3, 3, 7, 0), "2026,3,3,7,0"},
        {"0 minutes is since the start", "allowance,100,m,0,0,0,0", at(2026, 3, 3, 10, 0), at(2026, 3, 3, 7, 0),
         "2026,3,3,7,0"},
        {"negative minutes is since the start", "allowance,100,m,-5,0,0,0", at(2026, 3, 3, 10, 0), at(2026, 3, 3, 7, 0),
         "2026,3,3,7,0"},
        {"any other word is since the start", "allowance,100,m,fortnight,0,0,0", at(2026, 3, 3, 10, 0),
         at(2026, 3, 3, 7, 0), "2026,3,3,7,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.now);
        // Only the scheduled cases get a schedule entry, and it carries the same breaks text as
        // the block.
        shared::Block block = websiteBlock(c.breaks, c.scheduled ? "scheduled" : "continuous");
        block.startTime = c.startTime;
        if (c.scheduled) block.schedule = {entry("2,9,15", "2,18,0", c.breaks)};
        harness.load(withBlock("Work", block));
        // 1 s in the minute before the start, 2 s in its first minute and 4 s in the next: 6 s
        // used when the period starts where expected.
        harness.websiteUse(c.expectedStart.plusSeconds(-60), "site.example", 1);
        harness.websiteUse(c.expectedStart, "site.example", 2);
        harness.websiteUse(c.expectedStart.plusSeconds(60), "site.example", 4);
        auto evaluation = evaluateBudget(harness);
        EXPECT_EQ(evaluation.secondsLeft, 6000 - 6);
        // Time is left in every case, so the block is let through.
        EXPECT_TRUE(evaluation.released);
    }
}

// Now is 10:00:03 with 30 s of use at 09:00, inside today's period from 0:00. "h" means hours, so
// 1 h leaves 3600 - 30 = 3570 s. "H" is not "h" and counts as minutes, leaving 60 - 30 = 30 s. An
// unreadable amount counts like 0 and leaves -30 s, which does not release the block.
TEST(Allowance, BudgetIsTheAmountInMinutesOrHours) {
    struct Case {
        std::string breaks;
        std::optional<std::int64_t> secondsLeft;
        bool released;
    };
    // 30 s used today.
    const std::vector<Case> cases = {
        {"allowance,1,h,day,0,0,0", 3570, true},
        {"allowance,60,m,day,0,0,0", 3570, true},
        {"allowance,1,H,day,0,0,0", 30, true},
        {"allowance,0,m,day,0,0,0", -30, false},
        {"allowance,x,m,day,0,0,0", -30, false},
        {"allowance,1,m,day,0,0,0,extra", 30, true},
        // Beyond 64 bits of seconds, or too short to read: no time, nothing remembered.
        {"allowance,3000000000000000,h,day,0,0,0", std::nullopt, false},
        {"allowance,5,m,day", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.breaks);
        EngineHarness harness(at(2026, 3, 3, 10, 0, 3));
        harness.load(withBlock("Work", websiteBlock(c.breaks)));
        harness.websiteUse(at(2026, 3, 3, 9, 0), "site.example", 30);
        auto evaluation = evaluateBudget(harness);
        EXPECT_EQ(evaluation.secondsLeft, c.secondsLeft);
        EXPECT_EQ(evaluation.released, c.released);
        // Let through, its websites are counted rather than blocked.
        const auto& info = harness.outputs()->blockInfos.at("Work");
        const std::vector<std::string> websites = {"site.example"};
        // The block's websites sit in exactly one of the two lists, chosen by whether the block is
        // released.
        EXPECT_EQ(info.allowanceList, c.released ? websites : std::vector<std::string>{});
        EXPECT_EQ(info.blockList, c.released ? std::vector<std::string>{} : websites);
    }
}

// The block's only app entry names a device action rather than an application, and the allowance
// counts use of every application. 50 s plus 40 s leaves 600 - 90 = 510 s in memory; while time is
// left no device action is chosen and the block counts as released.
TEST(Allowance, ADeviceBlockCountsAllApplicationUse) {
    EngineHarness harness(at(2026, 3, 3, 10, 0, 3));
    shared::Block block = runningBlock();
    block.apps = {"frostlock:logoff"};
    block.breaks = "allowance,10,m,day,0,0,0";
    harness.load(withBlock("Frostlock,Evening", block));
    harness.appUse(at(2026, 3, 3, 9, 0), "com.example.editor", 50);
    harness.appUse(at(2026, 3, 3, 9, 0), "com.example.game", 40);
    harness.run(true);
    EXPECT_EQ(harness.engineMemory().allowanceMemory().at("Frostlock,Evening"), 600 - 90);
    EXPECT_EQ(harness.outputs()->deviceBlockMode, agent::kNoDeviceBlock);
    EXPECT_TRUE(harness.outputs()->blockedTimeWithBreaks);

    // Nine more minutes of 60 s bring the use to 630 s, past 600 s, so the log-out action takes
    // effect; the message names the block by the part of its name after the comma.
    harness.appMinutes(at(2026, 3, 3, 9, 1), 9, "com.example.game", 60);
    harness.run(true);
    EXPECT_EQ(harness.outputs()->deviceBlockMode, agent::kLogOut);
    EXPECT_THAT(harness.events(),
                ElementsAre("Tue 10:00:03 \"Evening\" is now blocked because your allowance is used up."));
}

TEST(Allowance, RunningLowAndRunningOutAreAnnouncedOnceInTheirMinute) {
    EngineHarness harness(at(2026, 3, 3, 10, 0, 3));
    auto& clock = harness.agent.clock;
    const auto& memory = harness.engineMemory();
    const std::string low = "You have 2 minute(s) left on your \"Work\" allowance.";
    const std::string out = "\"Work\" is now blocked because your allowance is used up.";

    shared::Block block = websiteBlock("allowance,5,m,day,0,0,0");
    block.apps = {"app:Game.app:com.example.game"};
    harness.load(withBlock("Work", block));
    // Two full minutes plus 50 s below: 170 s of the 300 s allowance used.
    harness.appMinutes(at(2026, 3, 3, 9, 0), 2, "com.example.game");
    harness.appUse(at(2026, 3, 3, 9, 2), "com.example.game", 50);
    EXPECT_TRUE(evaluateBudget(harness).released);  // 130 s left: the first run only remembers it
    EXPECT_THAT(harness.events(), ElementsAre());

    // A run at a new minute; 30 s more leaves 100 s, which is told as 2 minutes and remembered
    // under a key of block name, kind and minutes.
    clock.set(at(2026, 3, 3, 10, 1, 3));
    harness.appUse(at(2026, 3, 3, 9, 3), "com.example.game", 30);  // 100 s: 2 minutes
    evaluateBudget(harness);
    EXPECT_THAT(harness.events(), ElementsAre("Tue 10:01:03 " + low));
    EXPECT_EQ(harness.notifier.titles.back(), "Your allowance will run out soon!");
    EXPECT_THAT(memory.warnedKeys(), ElementsAre("Work\\allowance\\2"));

    // At 70 s left the count is 1 minute, and the remembered 2-minute key is dropped.
    clock.set(at(2026, 3, 3, 10, 2, 3));
    harness.appUse(at(2026, 3, 3, 9, 4), "com.example.game", 30);  // 70 s: 1 minute
    evaluateBudget(harness);
    EXPECT_THAT(memory.warnedKeys(), ElementsAre());

    clock.set(at(2026, 3, 3, 10, 2, 40));
    harness.appMinutes(at(2026, 3, 3, 9, 5), 2, "com.example.game", 35);  // used up between minutes: noted, not told
    // The third argument false makes this a run without a new minute; it finds the allowance used
    // up and only notes the block.
    EXPECT_FALSE(evaluateBudget(harness, "Work", false).released);
    // The next new minute finds the note and stays silent; none of the runs since the last check
    // posted a message.
    clock.set(at(2026, 3, 3, 10, 3, 3));
    EXPECT_FALSE(evaluateBudget(harness).released);
    EXPECT_THAT(harness.events(), ElementsAre());
    EXPECT_THAT(memory.notedEvents(), ElementsAre("Work"));

    // A new day brings the time back; running out again is told again.
    clock.set(at(2026, 3, 4, 10, 0, 3));
    // A new day starts a fresh period: all 300 s are back and the note is cleared.
    EXPECT_EQ(evaluateBudget(harness).secondsLeft, 300);
    EXPECT_THAT(memory.notedEvents(), ElementsAre());
    // Five minutes of use since 10:00 leave nothing; this run is at a new minute with no note, so
    // the running-out message and its notification go out.
    clock.set(at(2026, 3, 4, 10, 6, 3));
    harness.appMinutes(at(2026, 3, 4, 10, 0), 5, "com.example.game");
    EXPECT_FALSE(evaluateBudget(harness).released);
    EXPECT_THAT(harness.events(), ElementsAre("Wed 10:06:03 " + out));
    EXPECT_EQ(harness.notifier.titles.back(), "Your allowance is used up!");
}

}  // namespace
}  // namespace stillmoor::engine::testing
