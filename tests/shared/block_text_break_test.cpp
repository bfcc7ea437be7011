/*
 * Tests the readers and editors of a break spec, a comma-separated text whose first field names
 * its kind. breakKind picks the kind, and each read function parses one kind into minutes, seconds
 * and a usage period. The reset, start and stop functions rewrite the state and end-date fields of
 * timed random-text and delay breaks. They leave the fields before these as they are.
 */
#include "shared/block_text_break.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;

TEST(BlockTextBreak, KindsAreTestedInOrderWithTheirCommas) {
    struct Case {
        const char* spec;
        BreakKind kind;
    } cases[] = {
        {"allowance,30,m,day,0,6,0", BreakKind::allowance},
        {"reward,10,5,day,0,0,0", BreakKind::reward},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e", BreakKind::randomText},
        {"delay,5,m,15,none,0,0,0,0,0,0", BreakKind::delay},
        {"sessions,3,day,20,0,0,0", BreakKind::sessions},
        {"none", BreakKind::none},
        {"25,5", BreakKind::pomodoro},
        {"allowance", BreakKind::blockPeriodAllowance},
        {"randomText", BreakKind::blockPeriodAllowance},
        {"30", BreakKind::blockPeriodAllowance},
        {"None", BreakKind::blockPeriodAllowance},
        {"", BreakKind::blockPeriodAllowance},
    };
    // A kind is recognized by its word followed by a comma, matched case-sensitively, and none
    // only as the whole text; two numbers with a comma give pomodoro. A bare kind word, a lone
    // number, None and the empty text all fall to blockPeriodAllowance.
    for (const auto& c : cases) EXPECT_EQ(breakKind(c.spec), c.kind) << c.spec;
}

TEST(BlockTextBreak, AllowanceRecordsGiveBudgetAndPeriod) {
    using Kind = UsagePeriod::Kind;
    struct Case {
        const char* spec;
        bool readable;
        std::optional<std::int64_t> budget;
        Kind period;
        std::int64_t rolling, weekday, hour, minute;
    } cases[] = {
        {"allowance,30,m,day,0,6,0", true, 1800, Kind::day, 0, 0, 6, 0},
        {"allowance,2,h,week,1,6,0", true, 7200, Kind::week, 0, 1, 6, 0},
        {"allowance,2,H,+090,0,0,0,ignored", true, 120, Kind::rolling, 90, 0, 0, 0},
        {"allowance,2,m,0,0,0,0", true, 120, Kind::sinceStart, 0, 0, 0, 0},
        {"allowance,2,m,-5,0,0,0", true, 120, Kind::sinceStart, 0, 0, 0, 0},
        {"allowance,1,m,schedule,0,0,0", true, 60, Kind::schedule, 0, 0, 0, 0},
        {"allowance,abc,h,month,x,y,", true, 0, Kind::month, 0, 0, 0, 0},
        {"allowance,1,m,Day,0,0,0", true, 60, Kind::sinceStart, 0, 0, 0, 0},
        // A budget beyond 64 bits leaves no time rather than almost endless time.
        {"allowance,9223372036854775807,h,day,0,0,0", true, std::nullopt, Kind::day, 0, 0, 0, 0},
        {"allowance,153722867280912930,m,day,0,0,0", true, 9223372036854775800, Kind::day, 0, 0, 0, 0},
        {"allowance,153722867280912931,m,day,0,0,0", true, std::nullopt, Kind::day, 0, 0, 0, 0},
        {"allowance,30,m,day,0,6", false, 0, Kind::sinceStart, 0, 0, 0, 0},
        {"reward,30,m,day,0,6,0", false, 0, Kind::sinceStart, 0, 0, 0, 0},
    };
    // The budget is the amount times 60, or 3600 for h: 30 m gives 1800 and 2 h gives 7200, while
    // H counts as minutes. A positive period number is a rolling window in minutes, read with plus
    // and leading zeros (+090 gives 90). Zero, a negative number or a wrongly cased word give
    // sinceStart, and a field that is not a number reads as 0. Fields past the seventh are
    // ignored, while six fields or another kind leave the spec unreadable.
    for (const auto& c : cases) {
        auto rule = readAllowance(c.spec);
        ASSERT_EQ(rule.has_value(), c.readable) << c.spec;
        if (!rule) continue;
        // 153722867280912930 minutes times 60 is 9223372036854775800, just under the int64 maximum
        // 9223372036854775807; one more minute passes it, so the budget becomes nullopt.
        EXPECT_EQ(rule->budgetSeconds(), c.budget) << c.spec;
        EXPECT_EQ(rule->period.kind, c.period) << c.spec;
        EXPECT_EQ(rule->period.rollingMinutes, c.rolling) << c.spec;
        EXPECT_EQ(rule->period.firstWeekday, c.weekday) << c.spec;
        EXPECT_EQ(rule->period.hour, c.hour) << c.spec;
        EXPECT_EQ(rule->period.minute, c.minute) << c.spec;
    }
}

TEST(BlockTextBreak, RewardSessionAndMinuteRules) {
    using Kind = UsagePeriod::Kind;
    // Fields: earning minutes, then earned minutes, then period, weekday, hour and minute, laid
    // out as in an allowance.
    auto reward = readReward("reward,10,5,week,1,6,30");
    ASSERT_TRUE(reward);
    EXPECT_EQ(reward->earningMinutesPerUnit, 10);
    EXPECT_EQ(reward->earnedMinutesPerUnit, 5);
    EXPECT_EQ(reward->period.kind, Kind::week);
    EXPECT_EQ(reward->period.firstWeekday, 1);
    EXPECT_EQ(reward->period.minute, 30);
    // A reward has no rolling and no schedule period.
    EXPECT_EQ(readReward("reward,10,5,90,0,0,0")->period.kind, Kind::sinceStart);
    EXPECT_EQ(readReward("reward,10,5,schedule,0,0,0")->period.kind, Kind::sinceStart);
    // Six fields are one short of a reward, so it cannot be read.
    EXPECT_FALSE(readReward("reward,10,5,day,0,0"));

    // Period and longest session stand the other way round from the allowance's period and unit.
    auto sessions = readSessions("sessions,3,day,20,1,6,30");
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->sessionsAllowed, 3);
    EXPECT_EQ(sessions->longestSessionMinutes, 20);
    EXPECT_EQ(sessions->period.kind, Kind::day);
    EXPECT_EQ(sessions->period.firstWeekday, 1);
    EXPECT_EQ(sessions->period.hour, 6);
    EXPECT_EQ(sessions->period.minute, 30);
    // The period field 60 gives a rolling window of 60 minutes, and the x in the longest-session
    // slot does not make the spec unreadable.
    EXPECT_EQ(readSessions("sessions,3,60,x,0,0,0")->period.rollingMinutes, 60);
    EXPECT_FALSE(readSessions("sessions,3,week"));

    auto pomodoro = readPomodoro("25,5,ignored");
    ASSERT_TRUE(pomodoro);
    EXPECT_EQ(pomodoro->workMinutes, 25);
    EXPECT_EQ(pomodoro->breakMinutes, 5);
    // Unlike allowance fields, both pomodoro minutes must be numbers, so a non-number or empty
    // break field makes the spec unreadable; fields past the second are ignored.
    EXPECT_FALSE(readPomodoro("25,x"));
    EXPECT_FALSE(readPomodoro("25,"));

    // A lone number gives the block-period allowance, read with plus and leading zeros; an empty
    // text or a kind word gives none.
    EXPECT_EQ(readBlockPeriodAllowance("30"), 30);
    EXPECT_EQ(readBlockPeriodAllowance("+030"), 30);
    EXPECT_FALSE(readBlockPeriodAllowance(""));
    EXPECT_FALSE(readBlockPeriodAllowance("randomText"));
}

TEST(BlockTextBreak, TimedBreakRecordsReadWithIntegerOrZeroDates) {
    struct Case {
        const char* spec;
        bool readable;
        bool running;
        std::optional<Date> end;
        std::int64_t endSecond;
    } cases[] = {
        {"randomText,a,5,b,break,2026,3,7,9,20,30,c,d,e", true, true, localTime(2026, 3, 7, 9, 20, 30), 30},
        {"randomText,a,5,b,break,2026,03,07,09,20,+30", true, true, localTime(2026, 3, 7, 9, 20, 30), 30},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e", true, false, std::nullopt, 0},
        {"randomText,a,5,b,Break,2026,3,7,9,20,30,c,d,e", true, false, std::nullopt, 0},
        // All date fields 0 (or not numbers) form a long-past date: the break is over at once.
        {"randomText,a,5,b,break,0,0,0,0,0,0,c,d,e", true, true, localTime(0, 0, 0, 0, 0, 0), 0},
        {"randomText,a,5,b,break,x,0,0,0,0,0,c,d,e", true, true, localTime(0, 0, 0, 0, 0, 0), 0},
        {"randomText,a,5,b,break,2026,3,7", true, false, std::nullopt, 0},
        {"randomText,a,5,b", false, false, std::nullopt, 0},
        {"delay,5,m,15,delay,2026,3,7,9,30,0", false, false, std::nullopt, 0},
    };
    // In a random-text spec the state is the fifth field, followed by year, month, day, hour,
    // minute and second. The break runs only when the state is break, matched case-sensitively,
    // and all six date fields are present. The seconds are also kept apart as endSecond. Four
    // fields are too few, eight read as a stopped break, and a delay spec is rejected.
    for (const auto& c : cases) {
        auto record = readRandomTextBreak(c.spec);
        ASSERT_EQ(record.has_value(), c.readable) << c.spec;
        if (!record) continue;
        EXPECT_EQ(record->lengthMinutes, 5) << c.spec;
        EXPECT_EQ(record->running, c.running) << c.spec;
        if (c.end) {
            EXPECT_EQ(record->end, *c.end) << c.spec;
        }
        EXPECT_EQ(record->endSecond, c.endSecond) << c.spec;
    }

    // Delay fields are the amount, the unit, the minutes before the end at which the break starts,
    // then state delay and the end date. 5 m is 300 seconds, and breakStart is the 9:30 end less
    // 15 minutes, 9:15.
    auto delay = readDelayBreak("delay,5,m,15,delay,2026,3,7,9,30,0");
    ASSERT_TRUE(delay && delay->running);
    EXPECT_EQ(delay->countdownSeconds(), 300);
    EXPECT_EQ(delay->end, localTime(2026, 3, 7, 9, 30));
    EXPECT_EQ(delay->breakStart(), localTime(2026, 3, 7, 9, 15));
    // Units h and s scale by 3600 and 1, and a third field that is not a number does not change
    // the countdown.
    EXPECT_EQ(readDelayBreak("delay,2,h,0,none,0,0,0,0,0,0")->countdownSeconds(), 7200);
    EXPECT_EQ(readDelayBreak("delay,90,s,x,none,0,0,0,0,0,0")->countdownSeconds(), 90);
    EXPECT_FALSE(readDelayBreak("delay,5,m,15,none,0,0,0,0,0,0")->running);
    // Four fields are too few to read a delay break, even without a state or date.
    EXPECT_FALSE(readDelayBreak("delay,5,m,15"));
}

TEST(BlockTextBreak, ResetClearsStateAndStampAndKeepsEveryOtherField) {
    struct Case {
        const char* spec;
        const char* reset;
    } cases[] = {
        {"randomText,a,5,b,break,2026,3,7,9,20,30,c,d,e", "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e"},
        {"randomText,,5,,break,2026,3,7,9,20,30,,,", "randomText,,5,,none,0,0,0,0,0,0,,,"},
        {"randomText,a,5,b,break,2026,3,7,9,20,30,c,d,e,f,g", "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e,f,g"},
        {"randomText,a,5,b,break,2026,3,7,9,20,30", "randomText,a,5,b,none,0,0,0,0,0,0"},
        {"delay,5,m,15,delay,2026,3,7,9,30,0", "delay,5,m,15,none,0,0,0,0,0,0"},
        {"delay,5,m,15,delay,2026,3,7,9,30,0,x,y", "delay,5,m,15,none,0,0,0,0,0,0,x,y"},
        // Too short to carry a state and a stamp: left as it is.
        {"randomText,a,5,b,break,2026,3,7,9,20", "randomText,a,5,b,break,2026,3,7,9,20"},
        {"delay,5,m", "delay,5,m"},
    };
    // Reset writes none over the state and 0 over the six date fields, keeping every other field
    // as written, empty and extra ones included. A spec of fewer than eleven fields, with no full
    // stamp down to the seconds, is returned unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(resetBreakState(c.spec), c.reset) << c.spec;
        EXPECT_EQ(resetBreakStateIfTimed(c.spec), c.reset) << c.spec;
    }
    // Only random-text and delay breaks are reset when a block starts.
    for (const char* spec : {"none", "25,5,0,0,break,1,2,3,4,5,6", "allowance,30,m,day,0,6,0,break,1,2,3",
                             "sessions,3,day,20,0,0,0,0,0,0,0"}) {
        // These are returned as given even when they hold a break word and date-like fields, since
        // only the kind decides.
        EXPECT_EQ(resetBreakStateIfTimed(spec), spec);
    }
}

TEST(BlockTextBreak, StartingAndStoppingARandomTextBreak) {
    struct Case {
        const char* spec;
        Date now;
        std::optional<std::string> started;
        std::optional<std::string> stopped;
    } cases[] = {
        {"randomText,a,05,b,none,0,0,0,0,0,0,c,d,e", localTime(2026, 3, 1, 12, 0, 30),
         "randomText,a,5,b,break,2026,3,1,12,5,30,c,d,e", "randomText,a,05,b,none,0,0,0,0,0,0,c,d,e"},
        {"randomText,a,30,b,none,0,0,0,0,0,0,c,d,e", localTime(2026, 3, 1, 23, 50, 10),
         "randomText,a,30,b,break,2026,3,2,0,20,10,c,d,e", "randomText,a,30,b,none,0,0,0,0,0,0,c,d,e"},
        {"randomText,,abc,,break,1,2,3,4,5,6,,,", localTime(2026, 3, 1, 12, 0, 30),
         "randomText,,0,,break,2026,3,1,12,0,30,,,", "randomText,,abc,,none,0,0,0,0,0,0,,,"},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e,f,g", localTime(2026, 3, 1, 12, 0, 30),
         "randomText,a,5,b,break,2026,3,1,12,5,30,c,d,e,f,g", "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e,f,g"},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d", localTime(2026, 3, 1, 12, 0, 30), std::nullopt, std::nullopt},
        {"randomText,a,9223372036854775807,b,none,0,0,0,0,0,0,c,d,e", localTime(2026, 3, 1, 12, 0, 30), std::nullopt,
         "randomText,a,9223372036854775807,b,none,0,0,0,0,0,0,c,d,e"},
        {"delay,5,m,15,none,0,0,0,0,0,0,c,d,e", localTime(2026, 3, 1, 12, 0, 30), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The start is 0.4 s past the whole second, and the written end drops the fraction, so
        // 12:00:30.4 plus 5 minutes is written 12,5,30. The length is rewritten as a plain number
        // (05 to 5, abc to 0, so the end is now). Near midnight it rolls over: 23:50:10 plus 30
        // minutes gives 3,2,0,20,10. Stopping keeps the length as written. Both need at least
        // fourteen fields and keep extras; an overflowing end cannot start.
        EXPECT_EQ(startedRandomTextBreak(c.spec, c.now.plusSeconds(0.4)), c.started) << c.spec;
        EXPECT_EQ(stoppedRandomTextBreak(c.spec), c.stopped) << c.spec;
    }
}

TEST(BlockTextBreak, StartingAndStoppingADelayBreak) {
    struct Case {
        const char* spec;
        Date now;
        std::optional<std::string> started;
        std::optional<std::string> stopped;
    } cases[] = {
        {"delay,10,m,5,none,0,0,0,0,0,0", localTime(2026, 3, 1, 12, 0, 0), "delay,10,m,5,delay,2026,3,1,12,15,0",
         "delay,10,m,5,none,0,0,0,0,0,0"},
        {"delay,1,h,30,none,0,0,0,0,0,0", localTime(2026, 3, 1, 23, 50, 30), "delay,1,h,30,delay,2026,3,2,1,20,30",
         "delay,1,h,30,none,0,0,0,0,0,0"},
        {"delay,07,m,abc,delay,1,2,3,4,5,6,x,y", localTime(2026, 3, 1, 12, 0, 0), "delay,7,m,0,delay,2026,3,1,12,7,0",
         "delay,07,m,abc,none,0,0,0,0,0,0"},
        {"delay,90,s,1", localTime(2026, 3, 1, 12, 0, 0), "delay,90,s,1,delay,2026,3,1,12,2,30",
         "delay,90,s,1,none,0,0,0,0,0,0"},
        {"delay,9223372036854775807,h,0,none,0,0,0,0,0,0", localTime(2026, 3, 1, 12, 0, 0), std::nullopt,
         "delay,9223372036854775807,h,0,none,0,0,0,0,0,0"},
        {"delay,5,m", localTime(2026, 3, 1, 12, 0, 0), std::nullopt, std::nullopt},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e", localTime(2026, 3, 1, 12, 0, 0), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The end is now plus the countdown plus the third field in minutes: 10 m and 5 give
        // 12:15, 1 h and 30 from 23:50:30 give 1:20:30 next day, and 90 s and 1 give 12:02:30.
        // Starting writes amount and third field as numbers (07 to 7, abc to 0). Like stopping, it
        // writes exactly eleven fields, dropping x,y and completing a four-field spec. An
        // overflowing amount cannot start, and three fields can neither start nor stop.
        EXPECT_EQ(startedDelayBreak(c.spec, c.now), c.started) << c.spec;
        EXPECT_EQ(stoppedDelayBreak(c.spec), c.stopped) << c.spec;
    }
}

}  // namespace
}  // namespace stillmoor::shared
