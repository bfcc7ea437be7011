/*
 * Tests pomodoro break rules, written as "work,break" in minutes, through one engine run of a
 * running block. The result is read from blockedTimeWithBreaks, where true means the block is let
 * through for a break, and from the untimed notices. For a continuous block the cycle is counted
 * from midnight, or from the block's pomodoroTime when that is set. A scheduled block counts from
 * the start of its schedule entry. Rules that give no usable cycle keep the block enforced.
 */
#include <optional>

#include <gtest/gtest.h>

#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

const std::string kBreakStarted = "\"Work\" is now unblocked because your pomodoro break started.";
const std::string kEnded = "\"Work\" is now blocked because your pomodoro break ended.";
const std::string kScheduleStarted = "\"Work\" is now blocked because it was scheduled to start.";

// Fields: released is the expected blockedTimeWithBreaks; minuteChanged is passed to run, and
// notices appear only on a run that starts a new minute; pomodoroTime is an optional "y,m,d,h,min"
// anchor; notifyBreak is the setting that allows break notices.
struct PomodoroCase {
    std::string what;
    std::string rule;
    Date now;
    bool released;
    std::vector<std::string> notices;
    bool minuteChanged = true;
    std::optional<std::string> pomodoroTime = std::nullopt;
    std::string notifyBreak = "true";
};

TEST(Pomodoro, ACycleIsWorkThenBreakCountedFromMidnight) {
    // A continuous block started long before: its rhythm starts again at midnight.
    const std::vector<PomodoroCase> cases = {
        {"first minute of the day", "25,5", at(2026, 3, 3, 0, 0, 3), false, {kEnded}},
        {"last minute of work", "25,5", at(2026, 3, 3, 0, 24, 3), false, {}},
        {"first minute of the break", "25,5", at(2026, 3, 3, 0, 25, 3), true, {kBreakStarted}},
        {"last minute of the break", "25,5", at(2026, 3, 3, 0, 29, 3), true, {}},
        {"next cycle", "25,5", at(2026, 3, 3, 0, 30, 3), false, {kEnded}},
        {"a break late in the morning", "25,5", at(2026, 3, 3, 10, 55, 3), true, {kBreakStarted}},
        {"not the first run of its minute", "25,5", at(2026, 3, 3, 0, 25, 40), true, {}, false},
        {"notices switched off", "25,5", at(2026, 3, 3, 0, 25, 3), true, {}, true, std::nullopt, "false"},
        {"a third field is ignored", "25,5,9", at(2026, 3, 3, 0, 25, 3), true, {kBreakStarted}},
        {"from a later pomodoro start",
         "25,5",
         at(2026, 3, 3, 10, 27, 3),
         true,
         {kBreakStarted},
         true,
         "2026,3,3,10,2"},
        {"before a later pomodoro start's break", "25,5", at(2026, 3, 3, 10, 26, 3), false, {}, true, "2026,3,3,10,2"},
        {"a pomodoro start ahead counts backwards",
         "25,5",
         at(2026, 3, 3, 10, 35, 3),
         true,
         {kBreakStarted},
         true,
         "2026,3,3,11,0"},
        {"no work minutes: always a break", "0,5", at(2026, 3, 3, 0, 5, 3), true, {kBreakStarted}},
        {"no minutes at all: enforced", "0,0", at(2026, 3, 3, 0, 0, 3), false, {}},
        {"not numbers: enforced", "a,5", at(2026, 3, 3, 0, 25, 3), false, {}},
        // A negative length cannot be worked out, whatever the arithmetic would give.
        {"a negative break: enforced", "25,-30", at(2026, 3, 3, 0, 12, 3), false, {}},
        {"a negative work period: enforced", "-5,30", at(2026, 3, 3, 0, 12, 3), false, {}},
    };
    // Each case gets a fresh harness set to its own time, so no state is carried from one case to
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.now);
        shared::Block block = runningBlock();
        block.breaks = c.rule;
        block.pomodoroTime = c.pomodoroTime;
        shared::Settings settings = withBlock("Work", block);
        settings.settings.notifyBreak = c.notifyBreak;
        harness.load(settings);
        // With minuteChanged false, as at 00:25:40, the block is still released but no notice is
        // sent.
        harness.run(c.minuteChanged);
        EXPECT_EQ(harness.outputs()->blockedTimeWithBreaks, c.released);
        EXPECT_EQ(harness.untimedEvents(), c.notices);
    }
}

// 2026-03-03 is a Tuesday, matching the entry's day "2". The entry runs 09:00–12:00 with "25,5",
// so 09:25 is the first break minute and 09:30 starts the next work period. At 09:00, when
// notifyStart is "true", the schedule-start notice appears alone in place of the pomodoro "ended"
// notice. When it is "false", the "ended" notice appears instead.
TEST(Pomodoro, AScheduledBlockCountsFromItsEntryAndItsStartNoticeComesAlone) {
    struct Case {
        Date now;
        std::string notifyStart;
        bool released;
        std::vector<std::string> notices;
    };
    const std::vector<Case> cases = {
        {at(2026, 3, 3, 9, 0, 3), "true", false, {kScheduleStarted}},
        {at(2026, 3, 3, 9, 0, 3), "false", false, {kEnded}},
        {at(2026, 3, 3, 9, 25, 3), "true", true, {kBreakStarted}},
        {at(2026, 3, 3, 9, 30, 3), "true", false, {kEnded}},
    };
    for (const auto& c : cases) {
        // Labels each case by its time in seconds and its notifyStart value, so a failure shows
        // which case it was.
        SCOPED_TRACE(::testing::PrintToString(c.now.secondsSince1970()) + " " + c.notifyStart);
        EngineHarness harness(c.now);
        shared::Block block = runningBlock("scheduled");
        block.schedule = {entry("2,9,0", "2,12,0", "25,5")};
        shared::Settings settings = withBlock("Work", block);
        settings.settings.notifyStart = c.notifyStart;
        harness.load(settings);
        harness.run(true);
        EXPECT_EQ(harness.outputs()->blockedTimeWithBreaks, c.released);
        EXPECT_EQ(harness.untimedEvents(), c.notices);
    }
}

}  // namespace
}  // namespace stillmoor::engine::testing
