/*
 * These tests drive the block engine through EngineHarness with one block named "Work" and check
 * when its weekly schedule entries block and which notices a run produces. Each case builds a
 * fresh harness at a chosen instant, loads settings holding that block, runs the engine once and
 * reads the published outputs or the recorded events. Entries are written as weekday, hour and
 * minute, with 0 for Sunday. The cases cover entry edges, entries that cross the week's end,
 * unreadable text, warning periods, notice switches and daylight-saving weeks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "tests/app/engine/engine_harness.h"
#include "tests/shared/daylight_saving_schedules.h"

namespace stillmoor::engine::testing {
namespace {

using ::testing::ElementsAre;

// A start is inclusive and an end exclusive. A Monday entry from 9:00 to 17:30 blocks at 9:00:00
// and at 17:29:59, but not at 8:59:59 or at 17:30:00.
TEST(ScheduleEvaluation, AnEntryBlocksFromItsStartUntilBeforeItsEnd) {
    struct Case {
        std::string what;
        std::vector<shared::Schedule> schedule;
        Date when;
        bool blocking;
    };
    // The Monday runs from 9:00 to 17:30, so the cases on that day probe one second either side of
    // each edge.
    const std::vector<shared::Schedule> monday = {entry("1,9,0", "1,17,30")};
    // An end of Sunday 0:00 is read as the end of the week, so this entry blocks through Saturday
    // 23:59:59 and stops at the Sunday midnight that follows.
    const std::vector<shared::Schedule> saturdayNight = {entry("6,22,0", "0,0,0")};
    const std::vector<shared::Schedule> acrossWeekEnd = {entry("6,22,0", "0,2,0")};
    // Both ends are Sunday 0:00 here and the entry covers the whole week, while the Wednesday 9:00
    // to 9:00 case below blocks nothing.
    const std::vector<shared::Schedule> wholeWeek = {entry("0,0,0", "0,0,0")};
    // The unreadable case has one entry with only two fields and one with a non-numeric hour, and
    // neither of them blocks.
    const std::vector<Case> cases = {
        {"before", monday, at(2026, 3, 2, 8, 59, 59), false},
        {"at start", monday, at(2026, 3, 2, 9, 0), true},
        {"inside", monday, at(2026, 3, 2, 17, 29, 59), true},
        {"at end", monday, at(2026, 3, 2, 17, 30), false},
        {"other day", monday, at(2026, 3, 3, 10, 0), false},
        {"saturday night", saturdayNight, at(2026, 3, 7, 23, 59, 59), true},
        {"after saturday", saturdayNight, at(2026, 3, 8, 0, 0), false},
        // An entry crossing from Saturday into Sunday ends before it starts.
        {"across the week end, saturday", acrossWeekEnd, at(2026, 3, 7, 23, 0), false},
        {"across the week end, sunday", acrossWeekEnd, at(2026, 3, 8, 1, 0), false},
        {"whole week, sunday", wholeWeek, at(2026, 3, 1, 0, 0), true},
        {"whole week, saturday", wholeWeek, at(2026, 3, 7, 23, 59, 59), true},
        {"same start and end", {entry("3,9,0", "3,9,0")}, at(2026, 3, 4, 9, 0), false},
        {"unreadable entry passed over",
         {entry("1,9", "1,17,30"), entry("1,9,0", "1,x,0")},
         at(2026, 3, 2, 10, 0),
         false},
        {"no entries", {}, at(2026, 3, 2, 10, 0), false},
    };
    // Each case gets its own harness with the clock set to `when`, so no state carries over from
    // one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.when);
        shared::Block block = runningBlock("scheduled");
        block.schedule = c.schedule;
        // The block is given a website so that `webBlockActive` can be checked apart from
        // `blockingNow`.
        block.web = {"news.example"};
        shared::Settings settings;
        settings.blocks["Work"] = block;
        harness.load(settings);
        // The first argument marks the run as the first of a new minute.
        harness.run(true, false);
        auto outputs = harness.outputs();
        EXPECT_TRUE(outputs->anyBlockEnabled);
        EXPECT_TRUE(outputs->webBlockActive);  // websites count whether or not the block blocks now
        EXPECT_EQ(outputs->blockingNow, c.blocking);
        // The block's list holds its single site only while the schedule blocks, and it is empty
        // otherwise.
        EXPECT_EQ(outputs->blockInfos.at("Work").blockList.size(), c.blocking ? 1u : 0u);
    }
}

// Notices come only from a run flagged as the first of its minute. At Monday 12:00:03 the 9 to 12
// entry ends and the 12 to 13 entry starts, giving the end notice and then the start notice; a run
// at 12:00:40 of that same minute gives none.
TEST(ScheduleEvaluation, NoticesComeInTheFirstRunOfTheirMinute) {
    struct Case {
        std::string what;
        std::vector<shared::Schedule> schedule;
        Date when;
        bool minuteChanged;
        std::vector<std::string> notices;
    };
    // One entry ends at exactly the minute the next one starts, so a single run reports both
    // changes.
    const std::vector<shared::Schedule> handover = {entry("1,9,0", "1,12,0"), entry("1,12,0", "1,13,0")};
    const std::vector<Case> cases = {
        {"one ends as the next starts",
         handover,
         at(2026, 3, 2, 12, 0, 3),
         true,
         {"\"Work\" is now unblocked because the scheduled block is over.",
          "\"Work\" is now blocked because it was scheduled to start."}},
        {"a later run of that minute", handover, at(2026, 3, 2, 12, 0, 40), false, {}},
        {"15 minutes ahead",
         handover,
         at(2026, 3, 2, 8, 45, 3),
         true,
         {"Your \"Work\" scheduled block is starting in 15 minute(s)!"}},
        {"5 minutes ahead",
         handover,
         at(2026, 3, 2, 8, 55, 3),
         true,
         {"Your \"Work\" scheduled block is starting in 5 minute(s)!"}},
        {"no warning at the start",
         {entry("1,9,0", "1,12,0")},
         at(2026, 3, 2, 9, 0, 3),
         true,
         {"\"Work\" is now blocked because it was scheduled to start."}},
        // Sunday 00:10 of the coming week is warned about on Saturday evening.
        {"warning before the week's start",
         {entry("0,0,10", "0,1,0")},
         at(2026, 3, 7, 23, 40, 3),
         true,
         {"Your \"Work\" scheduled block is starting in 30 minute(s)!"}},
    };
    // Each case loads the same settings apart from its schedule, with warnings at 5, 15 and 30
    // minutes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness(c.when);
        shared::Block block = runningBlock("scheduled");
        block.schedule = c.schedule;
        shared::Settings settings;
        // The "x" and the empty item are passed over, which leaves 5, 15 and 30 minutes. The 8:45
        // and 8:55 runs warn 15 and 5 minutes ahead of 9:00, and the run at 9:00 itself gives no
        // warning.
        settings.settings.notifyWarningPeriod = "5,x,15,,30";
        settings.blocks["Work"] = block;
        harness.load(settings);
        harness.run(c.minuteChanged, false);
        std::vector<std::string> notices;
        // Each event starts with a time stamp such as "Mon 12:00:03 ", which is 4 + 8 + 1 = 13
        // characters, so the text after it is compared.
        for (auto& event : harness.events()) notices.push_back(event.substr(13));
        EXPECT_EQ(notices, c.notices);
    }
}

// The case expects only the warning. "false" turns off the end notice, and no start notice comes
// either, so "True" with a capital is not taken as on. The entry at 12:02 lies exactly 2 minutes
// ahead and matches the warning period "2".
TEST(ScheduleEvaluation, NoticesFollowTheirSwitches) {
    EngineHarness harness(at(2026, 3, 2, 12, 0, 3));
    shared::Block block = runningBlock("scheduled");
    block.schedule = {entry("1,9,0", "1,12,0"), entry("1,12,0", "1,13,0"), entry("1,12,2", "1,13,0")};
    shared::Settings settings;
    settings.settings.notifyStart = "True";
    settings.settings.notifyEnd = "false";
    settings.settings.notifyWarningPeriod = "2";
    settings.blocks["Work"] = block;
    harness.load(settings);
    harness.run(true, false);
    EXPECT_THAT(harness.events(),
                ElementsAre("Mon 12:00:03 Your \"Work\" scheduled block is starting in 2 minute(s)!"));
}

TEST(ScheduleEvaluation, EntriesKeepTheirClockTimeInADaylightSavingWeek) {
    // The zone stays set until the end of the test, so the harness and the engine read New York
    // local time.
    platform::ScopedTimeZone zone("America/New_York");  // clocks go forward on Sunday 8 March 2026
    struct Case {
        Date when;
        bool blocking;
    };
    // The cases fall on the Monday after the skipped hour, and blocking must follow the local
    // clock reading from 9:00 to 17:00 rather than a count of seconds since Sunday midnight.
    for (const auto& c : {Case{at(2026, 3, 9, 8, 59, 59), false}, Case{at(2026, 3, 9, 9, 0), true},
                          Case{at(2026, 3, 9, 16, 59, 59), true}, Case{at(2026, 3, 9, 17, 0), false}}) {
        EngineHarness harness(c.when);
        shared::Block block = runningBlock("scheduled");
        block.schedule = {entry("1,9,0", "1,17,0")};
        shared::Settings settings;
        settings.blocks["Work"] = block;
        harness.load(settings);
        harness.run();
        // On failure the raw seconds name the instant that was checked.
        EXPECT_EQ(harness.outputs()->blockingNow, c.blocking) << c.when.secondsSince1970();
    }
}

TEST(ScheduleEvaluation, EntriesKeepTheirClockTimesOnDaylightSavingDaysInFourZones) {
    // Each shared case names its zone, its entries, an instant and whether that instant lies
    // inside an entry.
    for (const auto& c : stillmoor::testing::daylightSavingScheduleCases()) {
        // The zone is set before `c.instant()` is evaluated, so the instant is read in that zone.
        platform::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
        EngineHarness harness(c.instant());
        shared::Block block = runningBlock("scheduled");
        block.schedule = c.entries;
        harness.load(withBlock("Work", block));
        harness.run();
        EXPECT_EQ(harness.outputs()->blockingNow, c.inEntry);
    }
}

}  // namespace
}  // namespace stillmoor::engine::testing
