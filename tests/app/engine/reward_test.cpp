/*
 * Tests reward break rules. These worked examples read the first two numbers of "reward,30,10,…"
 * as minutes of use of other applications per unit and minutes earned per unit. The harness
 * records minutes of use per bundle identifier, and evaluateBudget returns the seconds left and
 * whether the block is let through. Use counts only from the later of the day's start and the
 * block's start, or within the current schedule entry for a scheduled block. A device block earns
 * with time away from the computer and switches to lock-screen mode once nothing is left. Warnings
 * and the used-up notice use the word "reward".
 */
#include <optional>

#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

// Minutes of use of other applications and of the block's own one.
struct Use {
    Date otherFrom;
    int otherMinutes = 0;
    // ownMinutes is use of the block's own app, the editor listed in block.apps; otherMinutes is
    // use of any other app.
    Date ownFrom;
    int ownMinutes = 0;
};

TEST(Reward, WorkedExamples) {
    struct Case {
        std::string what;
        std::string rule;
        Use use;
        // A negative value is the other-app use still needed to reach the next unit: 40 minutes is
        // 20 short of 60, and 20 is 10 short of 30. The value is absent when the rule cannot be
        // read.
        std::optional<std::int64_t> secondsLeft;
        bool released;
        std::string startTime = "2026,2,1,8,0";
        bool scheduled = false;  // inside an entry from Tuesday 08:00 to 18:00
    };
    const Date midnight = at(2026, 3, 3, 0, 0), six = at(2026, 3, 3, 6, 0);
    // First case: 90 minutes of game use is 3 units of 30, which earns 30 minutes. Less 12 spent
    // in the editor, that leaves 18 minutes, or 1080 s, so the block is released.
    const std::vector<Case> cases = {
        {"90 minutes earn 30, 12 spent", "reward,30,10,day,0,0,0", {midnight, 102 - 12, six, 12}, 18 * 60, true},
        // As the formula is written this block would be let through with 1,800 s left.
        {"changed: own use beyond the earned time is enforced",
         "reward,30,10,day,0,0,0",
         {midnight, 125 - 35, six, 35},
         0,
         false},
        {"40 minutes earn 10, 35 spent: 20 minutes of work to go",
         "reward,30,10,day,0,0,0",
         {midnight, 40, six, 35},
         -20 * 60,
         false},
        {"less than one unit earns nothing", "reward,30,10,day,0,0,0", {midnight, 20, six, 0}, -10 * 60, false},
        {"no minutes per unit earn nothing", "reward,0,10,day,0,0,0", {midnight, 90, six, 0}, 0, false},
        {"too short to read", "reward,30,10,day", {midnight, 90, six, 0}, std::nullopt, false},
        {"a block started after the day's start earns from its start",
         "reward,30,10,day,0,0,0",
         {at(2026, 3, 3, 8, 0), 120, six, 0},
         20 * 60,
         true,
         "2026,3,3,9,0"},
        {"a scheduled block earns within its entry only",
         "reward,30,10,week,1,0,0",
         {at(2026, 3, 3, 7, 30), 60, six, 0},
         10 * 60,
         true,
         "2026,2,1,8,0",
         true},
    };
    // Case "started after the day's start": of 120 minutes used from 08:00, only the 60 after the
    // 09:00 block start count, giving 2 units and 1200 s. Scheduled case: of 60 minutes from
    // 07:30, only the 30 inside the 08:00 entry count, giving 1 unit and 600 s.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(at(2026, 3, 3, 12, 0, 3));
        shared::Block block = runningBlock(c.scheduled ? "scheduled" : "continuous");
        block.apps = {"app:Ed.app:com.example.editor"};
        block.breaks = c.rule;
        block.startTime = c.startTime;
        if (c.scheduled) block.schedule = {entry("2,8,0", "2,18,0", c.rule)};
        harness.load(withBlock("Work", block));
        harness.appMinutes(c.use.otherFrom, c.use.otherMinutes, "com.example.game");
        harness.appMinutes(c.use.ownFrom, c.use.ownMinutes, "com.example.editor");
        auto evaluation = evaluateBudget(harness);
        EXPECT_EQ(evaluation.secondsLeft, c.secondsLeft);
        EXPECT_EQ(evaluation.released, c.released);
    }
}

TEST(Reward, ADeviceBlockEarnsWithTimeAwayFromTheComputer) {
    // From midnight to noon with 2 hours of use: 10 hours away less 2 used earn 8 units of 30
    // minutes; 2 of the 4 hours earned are spent.
    EngineHarness harness(at(2026, 3, 3, 12, 0));
    shared::Block block = runningBlock();
    block.breaks = "reward,60,30,day,0,0,0";
    harness.load(withBlock("Frostlock", block));
    harness.appMinutes(at(2026, 3, 3, 8, 0), 120, "com.example.editor");
    auto evaluation = evaluateBudget(harness, "Frostlock");
    EXPECT_EQ(evaluation.secondsLeft, 2 * 3600);
    EXPECT_EQ(harness.outputs()->deviceBlockMode, agent::kNoDeviceBlock);

    // Two more hours on another app cut the earned time, and the device block switches to
    // lock-screen mode.
    harness.appMinutes(at(2026, 3, 3, 10, 0), 120, "com.example.game");
    evaluation = evaluateBudget(harness, "Frostlock");
    EXPECT_FALSE(evaluation.released);
    EXPECT_EQ(harness.outputs()->deviceBlockMode, agent::kLockScreen);
}

TEST(Reward, RunningOutIsAnnouncedAsAReward) {
    EngineHarness harness(at(2026, 3, 3, 12, 0, 3));
    shared::Block block = runningBlock();
    block.apps = {"app:Ed.app:com.example.editor"};
    block.breaks = "reward,30,10,day,0,0,0";
    harness.load(withBlock("Work", block));
    harness.appMinutes(at(2026, 3, 3, 0, 0), 30, "com.example.game");
    harness.appMinutes(at(2026, 3, 3, 6, 0), 7, "com.example.editor");
    harness.appUse(at(2026, 3, 3, 6, 7), "com.example.editor", 50);
    // 2 minutes 10 seconds left is shown as 3. The first run sends no warning, as the titles
    // checked below show.
    evaluateBudget(harness);  // 10 earned, 7:50 spent: 3 minutes left, counted upwards
    harness.agent.clock.set(at(2026, 3, 3, 12, 1, 3));
    // Another 30 s brings the total spent to 8:20, leaving 1:40, which is shown as 2 minutes and
    // triggers the low warning.
    harness.appUse(at(2026, 3, 3, 6, 8), "com.example.editor", 30);  // 2 minutes left
    evaluateBudget(harness);
    harness.agent.clock.set(at(2026, 3, 3, 12, 2, 3));
    // Two more whole minutes use up the reward, so the block is enforced and the used-up notice
    // follows the warning.
    harness.appMinutes(at(2026, 3, 3, 6, 9), 2, "com.example.editor");
    EXPECT_FALSE(evaluateBudget(harness).released);
    EXPECT_EQ(harness.notifier.titles,
              (std::vector<std::string>{"Your reward will run out soon!", "Your reward is used up!"}));
    EXPECT_EQ(harness.events(), (std::vector<std::string>{
                                    "Tue 12:01:03 You have 2 minute(s) left on your \"Work\" reward.",
                                    "Tue 12:02:03 \"Work\" is now blocked because your reward is used up.",
                                }));
}

}  // namespace
}  // namespace stillmoor::engine::testing
