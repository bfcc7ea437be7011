/*
 * Tests how buildBrowserString turns a block's breaks text into the allowance, reward, delay and
 * random-text fields of its record, and whether its sites stay blocked. Parameter tables cover
 * allowance budgets and reward states. They also cover the start of the period that usage is
 * counted over, read from the questions FakeUsage records. Single tests cover breaks that run
 * until a stored end, the seconds listed in magicSeconds, and texts that are malformed or lack a
 * start time, all of which keep the block blocking.
 */
#include <gtest/gtest.h>

#include "tests/relay/relay_fixture.h"

namespace stillmoor::relay {
namespace {

using testing::localTime;

// Seconds per minute, since usage is given in seconds.
constexpr std::int64_t kMinute = 60;

// The seconds used are what FakeUsage reports for "Work". Allowance values are expected as text
// seconds, and open says whether the sites move to allowanceUrlList.
struct BudgetCase {
    const char* name;
    std::string breaks;
    std::int64_t usedSeconds;
    std::string allowance;
    std::string allowanceRemaining;
    bool open;
};

class ReplyAllowance : public ::testing::TestWithParam<BudgetCase> {};

// Open means every site is in allowanceUrlList and blockList is empty; closed is the reverse.
TEST_P(ReplyAllowance, TimeLeftOpensTheBlock) {
    shared::Block block = enabledBlock({"a.com", "b.org"});
    block.breaks = GetParam().breaks;
    FakeUsage usage;
    usage.seconds["Work"] = GetParam().usedSeconds;
    auto record = recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
    EXPECT_EQ(record.allowance, GetParam().allowance);
    EXPECT_EQ(record.allowanceRemaining, GetParam().allowanceRemaining);
    const std::vector<std::string> web{"a.com", "b.org"};
    EXPECT_EQ(record.allowanceUrlList, GetParam().open ? web : std::vector<std::string>{});
    EXPECT_EQ(record.blockList, GetParam().open ? std::vector<std::string>{} : web);
}

// Worked cases: 30 minutes is 1800 seconds, and 10 minutes used leaves 1800 - 600 = 1200. 1799
// seconds used leaves "1", which still opens the block. The usage timer text "30" gives the same
// numbers as a 30-minute allowance. A non-numeric amount gives "0". An amount whose seconds
// overflow 64 bits gives empty strings and keeps the block closed.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyAllowance,
    ::testing::Values(BudgetCase{"TenOfThirtyMinutesUsed", "allowance,30,m,day,0,6,0", 10 * kMinute, "1800", "1200",
                                 true},
                      BudgetCase{"ThirtyOfThirtyUsed", "allowance,30,m,day,0,6,0", 30 * kMinute, "1800", "0", false},
                      BudgetCase{"OneSecondLeftStillOpens", "allowance,30,m,day,0,6,0", 1799, "1800", "1", true},
                      BudgetCase{"AnHour", "allowance,1,h,day,0,6,0", 0, "3600", "3600", true},
                      BudgetCase{"AmountThatIsNoNumberIsUsedUpAtOnce", "allowance,x,m,day,0,6,0", 0, "0", "0", false},
                      BudgetCase{"UsageTimerTenOfThirtyMinutes", "30", 10 * kMinute, "1800", "1200", true},
                      BudgetCase{"UsageTimerUsedUp", "30", 31 * kMinute, "1800", "0", false},
                      BudgetCase{"AmountBeyondSixtyFourBitsLeavesNoTime", "allowance,9223372036854775807,h,day,0,6,0",
                                 0, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// now is when the reply is built. Every usage question must start at from and end at now.
struct RangeCase {
    const char* name;
    std::string type;  // "continuous" or "scheduled" (entry Tuesday 10:00 to 16:00)
    std::string breaks;
    std::string startTime;
    Date now;
    Date from;
};

class ReplyUsageRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ReplyUsageRange, CountsFromThePeriodStart) {
    shared::Block block = enabledBlock();
    block.type = GetParam().type;
    block.breaks = GetParam().breaks;
    block.startTime = GetParam().startTime;
    // A Tuesday (day 2) entry from 10:00 to 16:00 with the same breaks, which the scheduled cases
    // run in.
    block.schedule = {{"", "2,10,0", "2,16,0", GetParam().breaks}};
    FakeUsage usage;
    recordOf(settingsWith("Work", block), GetParam().now, usage);
    // Without this, a build that asked nothing would pass the loop unchecked.
    ASSERT_FALSE(usage.questions.empty());
    for (const auto& question : usage.questions) {
        EXPECT_EQ(question.from, GetParam().from);
        EXPECT_EQ(question.to, GetParam().now);
    }
}

// Earlier than every now, so the period's own start decides unless startTime is set later.
const std::string kLongAgo = "2024,1,1,0,0";
const std::string kScheduled = "scheduled";
const std::string kContinuous = "continuous";

// A day that resets at 06:00 counts from 06:00 at noon, but from the day before's 06:00 at 05:59.
// A later start of the block wins. A week from Monday 00:00 counts from the 11th on Wednesday the
// 13th. With a 09:00 reset, at Monday 08:00 it counts from the 4th. A month counts from the 1st at
// midnight whatever its fields. Ninety minutes at 12:00 counts from 10:30, but not before the
// block's start or the entry's 10:00. Zero or negative minutes fall back to startTime.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyUsageRange,
    ::testing::Values(
        RangeCase{"DayFromItsResetTime", kContinuous, "allowance,30,m,day,0,6,0", kLongAgo, tuesday(12, 0),
                  tuesday(6, 0)},
        RangeCase{"DayBeforeItsResetTimeFromYesterday", kContinuous, "allowance,30,m,day,0,6,0", kLongAgo,
                  tuesday(5, 59), localTime(2024, 3, 11, 6, 0)},
        RangeCase{"DayNotBeforeTheBlockStarted", kContinuous, "allowance,30,m,day,0,6,0", "2024,3,12,8,30",
                  tuesday(12, 0), tuesday(8, 30)},
        RangeCase{"WeekFromMondayMidnightOnAWednesday", kContinuous, "allowance,30,m,week,1,0,0", kLongAgo,
                  localTime(2024, 3, 13, 12, 0), localTime(2024, 3, 11, 0, 0)},
        RangeCase{"WeekOnMondayAtItsStartFromThatInstant", kContinuous, "allowance,30,m,week,1,0,0", kLongAgo,
                  localTime(2024, 3, 11, 0, 0), localTime(2024, 3, 11, 0, 0)},
        RangeCase{"WeekOnMondayBeforeItsHourFromTheWeekBefore", kContinuous, "allowance,30,m,week,1,9,0", kLongAgo,
                  localTime(2024, 3, 11, 8, 0), localTime(2024, 3, 4, 9, 0)},
        RangeCase{"MonthFromTheFirstWhateverItsTime", kContinuous, "allowance,30,m,month,3,9,30", kLongAgo,
                  tuesday(12, 0), localTime(2024, 3, 1, 0, 0)},
        RangeCase{"LastNinetyMinutes", kContinuous, "allowance,30,m,90,0,0,0", kLongAgo, tuesday(12, 0),
                  tuesday(10, 30)},
        RangeCase{"LastNinetyMinutesNotBeforeTheBlockStarted", kContinuous, "allowance,30,m,90,0,0,0", "2024,3,12,11,0",
                  tuesday(12, 0), tuesday(11, 0)},
        RangeCase{"LastNinetyMinutesNotBeforeTheEntry", kScheduled, "allowance,30,m,90,0,0,0", kLongAgo, tuesday(11, 0),
                  tuesday(10, 0)},
        RangeCase{"ZeroMinutesIsNoPeriod", kContinuous, "allowance,30,m,0,0,0,0", kLongAgo, tuesday(12, 0),
                  localTime(2024, 1, 1, 0, 0)},
        RangeCase{"NegativeMinutesIsNoPeriod", kContinuous, "allowance,30,m,-5,0,0,0", kLongAgo, tuesday(12, 0),
                  localTime(2024, 1, 1, 0, 0)},
        RangeCase{"AllowanceOfTheEntry", kScheduled, "allowance,30,m,schedule,0,0,0", kLongAgo, tuesday(11, 0),
                  tuesday(10, 0)},
        RangeCase{"AllowanceByDayInAnEntryCountsTheDay", kScheduled, "allowance,30,m,day,0,6,0", kLongAgo,
                  tuesday(11, 0), tuesday(6, 0)},
        RangeCase{"RewardOfAScheduledBlockCountsTheEntryWhateverItsPeriod", kScheduled, "reward,30,10,week,1,0,0",
                  kLongAgo, tuesday(11, 0), tuesday(10, 0)},
        RangeCase{"RewardWithAnotherPeriodWordCountsSinceTheStart", kContinuous, "reward,30,10,schedule,0,0,0",
                  "2024,3,2,0,0", tuesday(11, 0), localTime(2024, 3, 2, 0, 0)},
        RangeCase{"SessionsByDay", kContinuous, "sessions,3,day,20,0,7,0", kLongAgo, tuesday(12, 0), tuesday(7, 0)},
        RangeCase{"SessionsOfTheEntry", kScheduled, "sessions,3,schedule,20,0,7,0", kLongAgo, tuesday(12, 0),
                  tuesday(10, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyUsageRange, UsageTimerCountsTodaySinceTheLaterOfMidnightAndTheStart) {
    // The first start lies days back, so midnight decides; the second lies after midnight, so it
    // decides.
    for (auto [startTime, from] : {std::pair{"2024,3,1,0,0", tuesday(0, 0)}, {"2024,3,12,9,15", tuesday(9, 15)}}) {
        shared::Block block = enabledBlock();
        block.breaks = "30";
        block.startTime = startTime;
        FakeUsage usage;
        recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
        // A usage timer asks one question.
        ASSERT_EQ(usage.questions.size(), 1u);
        EXPECT_EQ(usage.questions[0].from, from);
        EXPECT_EQ(usage.questions[0].to, tuesday(12, 0));
    }
}

// A reward asks two questions: first under the name "Frostlock", then under the block's own name,
// and both carry the block's users.
TEST(ReplyUsageRange, UsageQuestionsCarryTheBlocksOwnUsers) {
    shared::Block block = enabledBlock();
    block.users = "allcustom";
    block.breaks = "reward,30,10,day,0,0,0";
    FakeUsage usage;
    recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
    ASSERT_EQ(usage.questions.size(), 2u);
    EXPECT_EQ(usage.questions[0].blockName, "Frostlock");
    EXPECT_EQ(usage.questions[1].blockName, "Work");
    for (const auto& question : usage.questions) EXPECT_EQ(question.users, "allcustom");
}

// Minutes reported under "Frostlock" and under "Work", with the pomodoro state and remaining
// minutes expected from them.
struct RewardCase {
    const char* name;
    std::int64_t totalMinutes;
    std::int64_t ownMinutes;
    std::string state;
    std::string remaining;
    bool open;
};

class ReplyReward : public ::testing::TestWithParam<RewardCase> {};

// Only a "break" state opens the block, and a reward never fills allowance.
TEST_P(ReplyReward, EarnedTimeOpensTheBlock) {
    shared::Block block = enabledBlock();
    block.breaks = "reward,30,10,day,0,0,0";
    FakeUsage usage;
    usage.seconds["Frostlock"] = GetParam().totalMinutes * kMinute;
    usage.seconds["Work"] = GetParam().ownMinutes * kMinute;
    auto record = recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
    EXPECT_EQ(record.pomodoroPeriodState, GetParam().state);
    EXPECT_EQ(record.pomodoroPeriodRemaining, GetParam().remaining);
    EXPECT_EQ(record.allowanceUrlList.empty(), !GetParam().open);
    EXPECT_EQ(record.blockList.empty(), GetParam().open);
    EXPECT_EQ(record.allowance, "");
}

// The second and third cases show that the block's own use beyond what has been earned turns the
// state back to work and closes it.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyReward,
    ::testing::Values(RewardCase{"FifteenMinutesLeft", 65, 5, "break", "15", true},
                      RewardCase{"ChangedOwnUseBeyondEarnedIsWorkNotBreak", 65, 25, "work", "0", false},
                      RewardCase{"OwnUseFarBeyondEarnedShowsTheWorkToDo", 95, 65, "work", "60", false},
                      RewardCase{"NothingEarnedYet", 10, 0, "work", "20", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The break's stored end is 12:05:00. At 12:00:00 300 seconds remain; 0.4 seconds later it is 299,
// so part-seconds are dropped. At 12:05:00 the break is over.
TEST(ReplyBreaks, RandomTextBreakRunsUntilItsStoredEnd) {
    struct Case {
        Date now;
        bool running;
        std::string remaining;
        std::vector<std::int64_t> magicSeconds;
    };
    const std::string text = "randomText,x,15,y,break,2024,3,12,12,5,0,a,b,c";
    // magicSeconds holds the end's seconds field, listed twice while the break runs and once after
    // it ends.
    for (const auto& [now, running, remaining, magicSeconds] :
         {Case{tuesday(12, 0, 0.0), true, "300", {0, 0}}, Case{tuesday(12, 0, 0.4), true, "299", {0, 0}},
          Case{tuesday(12, 5, 0.0), false, "", {0}}}) {
        shared::Block block = enabledBlock();
        block.breaks = text;
        block.lock = "password";
        FakeUsage usage;
        auto built = build(settingsWith("Work", block), now, usage);
        auto record = built.record("Work").value();
        EXPECT_EQ(built.reply.magicSeconds, magicSeconds);
        EXPECT_EQ(record.allowance, running ? "15" : "");
        EXPECT_EQ(record.allowanceRemaining, remaining);
        EXPECT_EQ(record.blockList.empty(), running);
        // Running or not, the break text stands in for the lock.
        EXPECT_EQ(record.lock, text);
        // The lock text moves into lock, leaving password empty.
        EXPECT_EQ(record.password, "");
    }
}

// With the state "none" no break runs: the site stays blocked, randomTextLength stays empty and no
// seconds are listed.
TEST(ReplyBreaks, RandomTextBreakNotRunningBlocksWithTheBreakTextAsLock) {
    shared::Block block = enabledBlock();
    block.breaks = "randomText,x,15,y,none,0,0,0,0,0,0,a,b,c";
    block.lock = "randomText";
    FakeUsage usage;
    auto built = build(settingsWith("Work", block), tuesday(12, 0), usage);
    auto record = built.record("Work").value();
    EXPECT_EQ(record.blockList, std::vector<std::string>{"a.com"});
    EXPECT_EQ(record.lock, block.breaks);
    EXPECT_EQ(record.randomTextLength, "");
    EXPECT_TRUE(built.reply.magicSeconds.empty());
}

// The end's seconds field is what magicSeconds lists. In the Running case the end is 12:10:00,
// which leaves 600 seconds at 12:00. "+09" reads as 9 seconds, so 609 remain and 9 is listed. The
// counting-down and over cases keep the block blocked and list 7 and 59.
TEST(ReplyBreaks, DelayBreakRunsFromItsStartToItsEnd) {
    struct Case {
        const char* name;
        std::string end;
        bool running;
        std::string remaining;
        std::vector<std::int64_t> magicSeconds;
    };
    for (const auto& [name, end, running, remaining, magicSeconds] :
         {Case{"CountingDown", "2024,3,12,12,20,7", false, "", {7}},
          Case{"Running", "2024,3,12,12,10,0", true, "600", {0}},
          Case{"StoredSecondsFieldIsWhatIsAsked", "2024,3,12,12,10,+09", true, "609", {9}},
          Case{"Over", "2024,3,12,11,59,59", false, "", {59}}}) {
        shared::Block block = enabledBlock();
        block.breaks = "delay,5,m,15,delay," + end;
        FakeUsage usage;
        auto built = build(settingsWith("Work", block), tuesday(12, 0), usage);
        auto record = built.record("Work").value();
        EXPECT_EQ(record.allowance, running ? "15" : "") << name;
        EXPECT_EQ(record.allowanceRemaining, remaining) << name;
        EXPECT_EQ(record.blockList.empty(), running) << name;
        EXPECT_EQ(record.lock, block.breaks) << name;
        EXPECT_EQ(built.reply.magicSeconds, magicSeconds) << name;
    }
}

// Without a started delay the block blocks and no end seconds are listed.
TEST(ReplyBreaks, DelayBreakNotStartedBlocksWithoutTriggerSeconds) {
    shared::Block block = enabledBlock();
    block.breaks = "delay,5,m,15,none,0,0,0,0,0,0";
    FakeUsage usage;
    auto built = build(settingsWith("Work", block), tuesday(12, 0), usage);
    EXPECT_EQ(built.record("Work")->blockList, std::vector<std::string>{"a.com"});
    EXPECT_TRUE(built.reply.magicSeconds.empty());
}

// Each of the two blocks lists 30 twice, and nothing merges them across blocks, so four entries
// result.
TEST(ReplyBreaks, BlocksEndingTheirBreaksAtOneSecondListItOncePerQuestion) {
    shared::Settings settings;
    for (const char* name : {"One", "Two"}) {
        shared::Block block = enabledBlock();
        block.breaks = "randomText,x,15,y,break,2024,3,12,12,5,30,a,b,c";
        settings.blocks[name] = block;
    }
    FakeUsage usage;
    EXPECT_EQ(build(settings, tuesday(12, 0), usage).reply.magicSeconds, (std::vector<std::int64_t>{30, 30, 30, 30}));
}

// Texts cut short, unknown words and the empty text all keep a.com blocked with no allowance
// sites.
TEST(ReplyBreaks, MalformedBreakTextsBlock) {
    for (std::string text :
         {"allowance,30,m", "reward,30", "sessions,3,day", "delay,5", "randomText,x", "25,x", "0,0", "many", ""}) {
        shared::Block block = enabledBlock();
        block.breaks = text;
        FakeUsage usage;
        auto record = recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
        EXPECT_EQ(record.blockList, std::vector<std::string>{"a.com"}) << text;
        EXPECT_TRUE(record.allowanceUrlList.empty()) << text;
    }
}

// An empty startTime means no usage question is asked at all. Allowance, reward, usage timer and
// the "25,5" text all keep the site blocked.
TEST(ReplyBreaks, UnreadableStartTimeKeepsABudgetBlocked) {
    for (std::string text : {"allowance,30,m,day,0,6,0", "reward,30,10,day,0,0,0", "30", "25,5"}) {
        shared::Block block = enabledBlock();
        block.breaks = text;
        block.startTime = "";
        FakeUsage usage;
        auto record = recordOf(settingsWith("Work", block), tuesday(12, 0), usage);
        EXPECT_EQ(record.blockList, std::vector<std::string>{"a.com"}) << text;
        EXPECT_TRUE(usage.questions.empty()) << text;
    }
}

}  // namespace
}  // namespace stillmoor::relay
