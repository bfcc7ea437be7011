/*
 * Tests which blocks get a full record in the reply and what their schedule and lock fields hold.
 * Each test builds one or more blocks with the fixture and runs recordOf or build at a fixed local
 * time. Blocking is checked through whether blockList is empty, and locks through lockTimeLeft.
 * Table tests cover user lists, schedule entries and lock countdowns, and the daylight-saving
 * cases come from the shared schedule table, each run inside a ScopedTimeZone.
 */
#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "tests/relay/relay_fixture.h"
#include "tests/shared/daylight_saving_schedules.h"

namespace stillmoor::relay {
namespace {

using testing::localTime;

// A block named Frostlock, or Frostlock followed by a comma, gets no record at all, while
// Frostlocker, which only shares the letters, is sent.
TEST(ReplySelection, DeviceBlocksAreNeverSentButLookalikeNamesAre) {
    shared::Settings settings;
    settings.blocks["Frostlock"] = enabledBlock();
    settings.blocks["Frostlock,Evening"] = enabledBlock();
    settings.blocks["Frostlocker"] = enabledBlock();
    FakeUsage usage;
    auto built = build(settings, tuesday(12, 0), usage);
    EXPECT_FALSE(built.record("Frostlock"));
    EXPECT_FALSE(built.record("Frostlock,Evening"));
    EXPECT_TRUE(built.record("Frostlocker"));
}

// A disabled block, or one whose user list leaves out the running user, still gets a record, but
// it equals makeDefaultRelayBlockInfo, so its password lock sends no lock or password.
TEST(ReplySelection, DisabledAndInapplicableBlocksGetTheDefaultRecordWhateverTheirLock) {
    shared::Block disabled = enabledBlock();
    disabled.enabled = "false";
    disabled.lock = "password";
    shared::Block otherUsers = enabledBlock();
    otherUsers.users = "custom";
    otherUsers.customUsers = {"someone"};
    otherUsers.lock = "password";
    shared::Settings settings;
    settings.blocks["Disabled"] = disabled;
    settings.blocks["Others"] = otherUsers;
    FakeUsage usage;
    auto built = build(settings, tuesday(12, 0), usage);
    EXPECT_EQ(built.record("Disabled"), makeDefaultRelayBlockInfo());
    EXPECT_EQ(built.record("Others"), makeDefaultRelayBlockInfo());
}

// One user-setting row: the users mode, the custom list and whether the block should apply.
struct UsersCase {
    const char* name;
    std::string users;
    std::vector<std::string> customUsers;
    bool applies;
};

class ReplyUsers : public ::testing::TestWithParam<UsersCase> {};

// The rows treat the running user as tester. custom applies only to listed users, compared case
// sensitively; allcustom applies to everyone except the listed users; a mode other than all,
// custom or allcustom applies to no one.
TEST_P(ReplyUsers, BlocksOnlyForTheUsersItAppliesTo) {
    shared::Block block = enabledBlock();
    block.users = GetParam().users;
    block.customUsers = GetParam().customUsers;
    FakeUsage usage;
    auto record = recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
    EXPECT_EQ(record.blockList, GetParam().applies ? std::vector<std::string>{"a.com"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyUsers,
                         ::testing::Values(UsersCase{"All", "all", {}, true},
                                           UsersCase{"CustomListed", "custom", {"x", "tester"}, true},
                                           UsersCase{"AllCustomNotListed", "allcustom", {"x"}, true},
                                           UsersCase{"CustomNotListed", "custom", {"x"}, false},
                                           UsersCase{"AllCustomListed", "allcustom", {"tester"}, false},
                                           UsersCase{"CustomComparesExactly", "custom", {"Tester"}, false},
                                           UsersCase{"OtherValue", "everyone", {"tester"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries are start and end in the form day,hour,minute, with day 2 for Tuesday in these rows.
struct ScheduleCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;  // start, end
    Date now;
    bool blocking;
};

class ReplySchedule : public ::testing::TestWithParam<ScheduleCase> {};

// Each entry's break rule is none, so only the timing decides whether the websites are listed.
TEST_P(ReplySchedule, BlocksWhileAnEntryOfTodayIsInForce) {
    shared::Block block = enabledBlock();
    block.type = "scheduled";
    for (const auto& [start, end] : GetParam().entries) block.schedule.push_back({"", start, end, "none"});
    FakeUsage usage;
    auto record = recordOf(settingsWith("Work", block), GetParam().now, usage);
    EXPECT_EQ(!record.blockList.empty(), GetParam().blocking);
}

// The rows show that an entry blocks from its start minute up to but not at its end, and only on
// its own weekday. An end at midnight of another day runs to the end of the start day. An entry
// ending at any other time on a later day does not block in the evening or the next morning.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplySchedule,
    ::testing::Values(
        ScheduleCase{"TuesdayAtStart", {{"2,9,0", "2,17,0"}}, tuesday(9, 0), true},
        ScheduleCase{"TuesdayJustBeforeEnd", {{"2,9,0", "2,17,0"}}, tuesday(16, 59, 59.9), true},
        ScheduleCase{"TuesdayAtEnd", {{"2,9,0", "2,17,0"}}, tuesday(17, 0), false},
        ScheduleCase{"TuesdayBeforeStart", {{"2,9,0", "2,17,0"}}, tuesday(8, 59, 59), false},
        ScheduleCase{"WednesdayNotLookedAt", {{"2,9,0", "2,17,0"}}, localTime(2024, 3, 13, 10, 0), false},
        ScheduleCase{"MidnightEndRunsToTheComingMidnight", {{"2,20,0", "5,0,0"}}, tuesday(23, 59, 59), true},
        ScheduleCase{"OvernightEntryIsNeverInForce", {{"2,22,0", "3,2,0"}}, tuesday(23, 0), false},
        ScheduleCase{"OvernightEntryNotTheNextMorningEither", {{"1,22,0", "2,2,0"}}, tuesday(1, 0), false},
        ScheduleCase{"NoEntries", {}, tuesday(12, 0), false}),
    [](const auto& info) { return std::string(info.param.name); });

// At 11:00 both entries are in force, and the one starting at 10:00 sets the break: its 30-minute
// allowance is sent as 1800 seconds, and the single usage question counts from 10:00.
TEST(ReplySchedule, TheLaterOfTwoEntriesInForceGivesTheBreakAndTheStart) {
    shared::Block block = enabledBlock();
    block.type = "scheduled";
    block.schedule = {{"", "2,9,0", "2,17,0", "none"}, {"", "2,10,0", "2,12,0", "allowance,30,m,schedule,0,0,0"}};
    FakeUsage usage;
    auto record = recordOf(settingsWith("Work", block), tuesday(11, 0), usage);
    EXPECT_EQ(record.allowance, "1800");
    ASSERT_EQ(usage.questions.size(), 1u);
    EXPECT_EQ(usage.questions[0].from, tuesday(10, 0));
}

// In each shared case a scheduled block and a block with a schedule lock use the same entries.
// Both must agree with whether the instant falls in an entry, the first through blockList and the
// second through a non-empty lockTimeLeft.
TEST(ReplySchedule, EntriesAndTheirLockKeepTheirClockTimesOnDaylightSavingDaysInFourZones) {
    for (const auto& c : testing::daylightSavingScheduleCases()) {
        platform::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
        shared::Block scheduled = enabledBlock();
        scheduled.type = "scheduled";
        scheduled.schedule = c.entries;
        shared::Block locked = enabledBlock();
        locked.lock = "schedule";
        locked.schedule = c.entries;
        shared::Settings settings;
        settings.blocks["Scheduled"] = scheduled;
        settings.blocks["Locked"] = locked;
        FakeUsage usage;
        auto built = build(settings, c.instant(), usage);
        EXPECT_EQ(!built.record("Scheduled")->blockList.empty(), c.inEntry);
        EXPECT_EQ(!built.record("Locked")->lockTimeLeft.empty(), c.inEntry);
    }
}

// One lock row: the lock text, a window text for window locks, schedule entries for schedule
// locks, the time, and the minutes expected in lockTimeLeft, which is empty when no countdown
// runs.
struct LockCase {
    const char* name;
    std::string lock;
    std::string window;
    std::vector<std::pair<std::string, std::string>> entries;
    Date now;
    std::string lockTimeLeft;
};

class ReplyLockCountdown : public ::testing::TestWithParam<LockCase> {};

TEST_P(ReplyLockCountdown, MinutesLeft) {
    // Locks count down even for a block that does not block this user now.
    for (bool applies : {true, false}) {
        shared::Block block = enabledBlock();
        block.lock = GetParam().lock;
        block.window = GetParam().window;
        for (const auto& [start, end] : GetParam().entries) block.schedule.push_back({"", start, end, "none"});
        // An empty custom list keeps the block from applying to anyone on the second pass, and the
        // expected countdown is the same.
        if (!applies) {
            block.users = "custom";
            block.customUsers = {};
        }
        FakeUsage usage;
        auto record = recordOf(settingsWith("Work", block), GetParam().now, usage);
        EXPECT_EQ(record.lockTimeLeft, GetParam().lockTimeLeft) << (applies ? "applies" : "does not apply");
    }
}

// Worked rows: 16:40:30 is 19.5 minutes before 17:00 and shows 19, so part minutes are dropped.
// open@9,0@17,0 at 8:00 stays locked until the coming window ends at 17:00, 540 minutes away.
// schedule,30 starts 30 minutes before the 10:00 entry, so 9:45 counts 135 minutes to 12:00 and
// 9:29 counts nothing. A dated lock at 23:00:30 shows 59. The delay lock's trailing date is when
// it ends, so 12:01:30 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyLockCountdown,
    ::testing::Values(
        LockCase{"WindowInsideCountsToItsEnd", "window", "lock@9,0@17,0", {}, tuesday(16, 40, 30), "19"},
        LockCase{"WindowAtItsEndIsOver", "window", "lock@9,0@17,0", {}, tuesday(17, 0), ""},
        LockCase{"LockedOutsideCountsToTheEndOfTheComingWindow", "window", "open@9,0@17,0", {}, tuesday(8, 0), "540"},
        LockCase{"LockedOutsideIsFreeInsideTheWindow", "window", "open@9,0@17,0", {}, tuesday(10, 0), ""},
        LockCase{"ScheduleLockWithinTheMargin", "schedule,30", "", {{"2,10,0", "2,12,0"}}, tuesday(9, 45), "135"},
        LockCase{"ScheduleLockBeforeTheMargin", "schedule,30", "", {{"2,10,0", "2,12,0"}}, tuesday(9, 29), ""},
        LockCase{"ScheduleLockWithoutMarginBeforeTheEntry", "schedule", "", {{"2,10,0", "2,12,0"}}, tuesday(9, 45), ""},
        LockCase{"ScheduleLockWithoutMarginInTheEntry", "schedule", "", {{"2,10,0", "2,12,0"}}, tuesday(10, 0), "120"},
        LockCase{"ScheduleLockOfAnotherDay", "schedule,30", "", {{"3,10,0", "3,12,0"}}, tuesday(10, 0), ""},
        LockCase{"DatedLockCountsToItsMinute", "2030,1,1,0,0", "", {}, localTime(2029, 12, 31, 23, 0, 30), "59"},
        LockCase{"DatedLockPassed", "2030,1,1,0,0", "", {}, localTime(2030, 1, 1, 0, 0), ""},
        LockCase{"DelayLockCountingDown", "delay,5,m,false,delay,2024,3,12,12,1,30", "", {}, tuesday(12, 0), "1"},
        LockCase{"DelayLockPassed", "delay,5,m,false,delay,2024,3,12,11,59,0", "", {}, tuesday(12, 0), ""},
        LockCase{"DelayLockNotStarted", "delay,5,m,false,none,0,0,0,0,0,0", "", {}, tuesday(12, 0), ""},
        LockCase{"PasswordLockHasNoCountdown", "password", "", {}, tuesday(12, 0), ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stillmoor::relay
