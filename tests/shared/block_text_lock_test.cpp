/*
 * Tests the readers for lock and autostart texts. Lock texts select a lock kind, a schedule lead
 * time and a delay-lock record, and the tests cover how unlocking, rearming and starting rewrite
 * that record. Autostart texts select a kind and read dated and window autostarts. Each test is a
 * table of input texts and expected results, checked in a loop. The loop streams the input into
 * the failure message, so a failing row names itself. Stamps inside lock texts are read as local
 * dates, and expected values are built with the shared localTime helper.
 */
#include "shared/block_text_lock.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shared/block_text_autostart.h"
#include "shared/block_text_stamps.h"
#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;

// The rows show how kinds are chosen. Exact words match case-sensitively, so "Password" gives
// none. A "schedule" or "delay" prefix matches even with more letters, as in "scheduled" and
// "delayed". Every other row with a comma is timed, including "restart," and "schedul,e".
// "windows", which has no comma, stays none.
TEST(BlockTextLock, KindsAreTestedInOrderAndExactly) {
    struct Case {
        const char* lock;
        LockKind kind;
    } cases[] = {
        {"none", LockKind::none},
        {"", LockKind::none},
        {"password", LockKind::password},
        {"spassword", LockKind::settingsPassword},
        {"randomText", LockKind::randomText},
        {"restart", LockKind::restart},
        {"window", LockKind::window},
        {"Password", LockKind::none},
        {"windows", LockKind::none},
        {"schedule", LockKind::schedule},
        {"schedule,15", LockKind::schedule},
        {"scheduled", LockKind::schedule},
        {"delay,5,m,true,none,0,0,0,0,0,0", LockKind::delay},
        {"delayed", LockKind::delay},
        {"2030,1,1,0,0", LockKind::timed},
        {"restart,", LockKind::timed},
        {"schedul,e", LockKind::timed},
    };
    for (const auto& c : cases) EXPECT_EQ(lockKind(c.lock), c.kind) << c.lock;
}

// The second comma field is read as a signed integer and any later fields are ignored, so "+15,3"
// gives 15. An empty, non-numeric or missing second field gives 0.
TEST(BlockTextLock, ScheduleLeadTimeIsTheSecondFieldOrZero) {
    struct Case {
        const char* lock;
        std::int64_t lead;
    } cases[] = {
        {"schedule", 0},     {"schedule,15", 15}, {"schedule,+15,3", 15},
        {"schedule,-5", -5}, {"schedule,", 0},    {"schedule,x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(scheduleLockLeadMinutes(c.lock), c.lead) << c.lock;
}

TEST(BlockTextLock, TimedLockEndIsADateStampOrNoDate) {
    // Leading zeros are accepted. "restart," has no five integer fields, so it gives no date.
    EXPECT_EQ(readDateStamp("2030,01,01,00,00"), localTime(2030, 1, 1, 0, 0));
    EXPECT_FALSE(readDateStamp("restart,"));
}

// A delay lock's fields are: the amount, the unit, the switch-off flag, a state word, then a
// six-field seconds stamp. The state words map as follows: "delay" is countingDown, "none" is
// armed, and "unlocked" or "break" is unlocked. A bad or missing stamp still reads, with no end.
// Fewer than five fields is unreadable. Unlocking needs only four fields: it keeps them, appends
// "unlocked" and six zeros, and drops any extra fields. Rearming returns the text unchanged except
// where "unlocked" appears, as in the sixth row, where both of its "unlocked" fields become
// "none".
TEST(BlockTextLock, DelayLockRecordsReadAndRewrite) {
    using State = DelayLock::State;
    struct Case {
        const char* lock;
        bool readable;
        State state;
        bool switchOff;
        std::optional<Date> end;
        // The stamp's seconds field, or 0 where no end is read.
        std::int64_t endSecond;
        // Empty where the text has too few fields to be unlocked.
        std::optional<std::string> unlocked;
        std::string rearmed;
    } cases[] = {
        {"delay,5,m,true,delay,2026,3,7,9,16,20", true, State::countingDown, true, localTime(2026, 3, 7, 9, 16, 20), 20,
         "delay,5,m,true,unlocked,0,0,0,0,0,0", "delay,5,m,true,delay,2026,3,7,9,16,20"},
        {"delay,5,m,false,delay,2026,03,07,09,16,+20,extra", true, State::countingDown, false,
         localTime(2026, 3, 7, 9, 16, 20), 20, "delay,5,m,false,unlocked,0,0,0,0,0,0",
         "delay,5,m,false,delay,2026,03,07,09,16,+20,extra"},
        {"delay,5,m,true,delay,2026,x,7,9,16,20", true, State::countingDown, true, std::nullopt, 0,
         "delay,5,m,true,unlocked,0,0,0,0,0,0", "delay,5,m,true,delay,2026,x,7,9,16,20"},
        {"delay,5,m,true,delay", true, State::countingDown, true, std::nullopt, 0,
         "delay,5,m,true,unlocked,0,0,0,0,0,0", "delay,5,m,true,delay"},
        {"delay,5,m,false,none,0,0,0,0,0,0", true, State::armed, false, std::nullopt, 0,
         "delay,5,m,false,unlocked,0,0,0,0,0,0", "delay,5,m,false,none,0,0,0,0,0,0"},
        {"delay,unlocked,m,false,unlocked,0,0,0,0,0,0", true, State::unlocked, false, std::nullopt, 0,
         "delay,unlocked,m,false,unlocked,0,0,0,0,0,0", "delay,none,m,false,none,0,0,0,0,0,0"},
        {"delay,5,m,true,break,0,0,0,0,0,0", true, State::unlocked, true, std::nullopt, 0,
         "delay,5,m,true,unlocked,0,0,0,0,0,0", "delay,5,m,true,break,0,0,0,0,0,0"},
        {"delay,5,m,true", false, State::armed, false, std::nullopt, 0, "delay,5,m,true,unlocked,0,0,0,0,0,0",
         "delay,5,m,true"},
        {"delay,5,m", false, State::armed, false, std::nullopt, 0, std::nullopt, "delay,5,m"},
        {"delayunlocked", false, State::armed, false, std::nullopt, 0, std::nullopt, "delayunlocked"},
        {"password", false, State::armed, false, std::nullopt, 0, std::nullopt, "password"},
    };
    for (const auto& c : cases) {
        auto record = readDelayLock(c.lock);
        // ASSERT ends the test at the first row whose readability is wrong, because the field
        // checks below it assume the expected record exists.
        ASSERT_EQ(record.has_value(), c.readable) << c.lock;
        if (record) {
            EXPECT_EQ(record->state, c.state) << c.lock;
            EXPECT_EQ(record->switchOffWhenOver, c.switchOff) << c.lock;
            EXPECT_EQ(record->countdownEnd, c.end) << c.lock;
            EXPECT_EQ(record->endSecond, c.endSecond) << c.lock;
        }
        EXPECT_EQ(unlockedDelayLock(c.lock), c.unlocked) << c.lock;
        EXPECT_EQ(rearmedDelayLock(c.lock), c.rearmed) << c.lock;
    }
}

// The countdown is the amount times the unit. "m" counts 60 seconds and "h" counts 3600, while "s"
// and the unknown word "minutes" count single seconds, so 90 "minutes" gives 90. A non-numeric
// amount gives 0, and a negative one moves the end back. Starting keeps the first four fields as
// written, so "+05" stays. It sets the state to delay and writes now plus the countdown as a plain
// stamp. For example, 900 m is 54000 s, or 15 h, which carries into 8 March at 0:16:20. The
// maximum-hour amount saturates the seconds, and then no start can be written.
TEST(BlockTextLock, ADelayLocksCountdownStartsFromNowForItsOwnDelay) {
    // A fixed now makes every expected stamp computable by hand.
    const Date now = localTime(2026, 3, 7, 9, 16, 20);
    struct Case {
        const char* lock;
        std::int64_t seconds;
        std::optional<std::string> started;
    } cases[] = {
        {"delay,5,m,true,none,0,0,0,0,0,0", 300, "delay,5,m,true,delay,2026,3,7,9,21,20"},
        {"delay,2,h,false,none,0,0,0,0,0,0", 7200, "delay,2,h,false,delay,2026,3,7,11,16,20"},
        {"delay,90,s,false,none,0,0,0,0,0,0", 90, "delay,90,s,false,delay,2026,3,7,9,17,50"},
        {"delay,90,minutes,false,none,0,0,0,0,0,0", 90, "delay,90,minutes,false,delay,2026,3,7,9,17,50"},
        {"delay,+05,m,true,none,0,0,0,0,0,0,extra", 300, "delay,+05,m,true,delay,2026,3,7,9,21,20"},
        {"delay,x,m,false,none,0,0,0,0,0,0", 0, "delay,x,m,false,delay,2026,3,7,9,16,20"},
        {"delay,-3,m,false,none,0,0,0,0,0,0", -180, "delay,-3,m,false,delay,2026,3,7,9,13,20"},
        {"delay,900,m,false,none,0,0,0,0,0,0", 54000, "delay,900,m,false,delay,2026,3,8,0,16,20"},
        {"delay,5,m,true", 300, "delay,5,m,true,delay,2026,3,7,9,21,20"},
        {"delay,5,m", 300, std::nullopt},
        {"password", 0, std::nullopt},
        {"delay,9223372036854775807,h,false,none,0,0,0,0,0,0", std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(delayLockCountdownSeconds(c.lock), c.seconds) << c.lock;
        EXPECT_EQ(startedDelayLock(c.lock, now), c.started) << c.lock;
    }
}

// An absent text is none. Kinds are case-sensitive: "Time" is none. "time" and "window" need more
// fields to count, while "schedule" counts with or without them. "loginAll" also reads as login.
TEST(BlockTextAutostart, KindsAreTestedInOrder) {
    struct Case {
        std::optional<std::string_view> text;
        AutostartKind kind;
    } cases[] = {
        {std::nullopt, AutostartKind::none},
        {"none", AutostartKind::none},
        {"", AutostartKind::none},
        {"login", AutostartKind::login},
        {"loginAll", AutostartKind::login},
        {"time,2026,3,7,9,0,false", AutostartKind::dated},
        {"window,9,30,12345", AutostartKind::window},
        {"schedule", AutostartKind::schedule},
        {"schedule,x", AutostartKind::schedule},
        {"Time,2026,3,7,9,0,false", AutostartKind::none},
        {"time", AutostartKind::none},
        {"window", AutostartKind::none},
    };
    for (const auto& c : cases) EXPECT_EQ(autostartKind(c.text), c.kind) << c.text.value_or("(absent)");
}

// Five integers must follow "time". The lock flag is set only by a lowercase "true", so a missing
// flag or "TRUE" reads as false. Later fields are ignored.
TEST(BlockTextAutostart, DatedAutostartNeedsFiveIntegersAndReadsTheLockFlag) {
    struct Case {
        const char* text;
        bool readable;
        bool locks;
    } cases[] = {
        {"time,2026,3,7,9,0,true", true, true},
        {"time,2026,03,07,09,00,false", true, false},
        {"time,+2026,3,7,9,0,true,ignored", true, true},
        {"time,2026,3,7,9,0,TRUE", true, false},
        {"time,2026,3,7,9,0", true, false},
        {"time,2026,3,7,9", false, false},
        {"time,2026,3,x,9,0,true", false, false},
        {"window,9,0,1", false, false},
    };
    for (const auto& c : cases) {
        auto dated = readDatedAutostart(c.text);
        ASSERT_EQ(dated.has_value(), c.readable) << c.text;
        if (!dated) continue;
        // Every readable row encodes the same instant, so one expected date serves them all.
        EXPECT_EQ(dated->date, localTime(2026, 3, 7, 9, 0)) << c.text;
        EXPECT_EQ(dated->locks, c.locks) << c.text;
    }
}

// Hour and minute must be integers. Each decimal digit of the fourth field is a weekday, kept in
// written order, and other characters are skipped, so "5a1" gives 5 then 1. A missing or empty
// fourth field gives no weekdays.
TEST(BlockTextAutostart, WindowAutostartReadsTimeAndWeekdayDigits) {
    struct Case {
        const char* text;
        bool readable;
        std::int64_t hour, minute;
        std::vector<int> days;
    } cases[] = {
        {"window,9,30,12345", true, 9, 30, {1, 2, 3, 4, 5}},
        {"window,09,+30,5a1,ignored", true, 9, 30, {5, 1}},
        {"window,9,30", true, 9, 30, {}},
        {"window,9,30,", true, 9, 30, {}},
        {"window,9,x,1", false, 0, 0, {}},
        {"window,9", false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        auto window = readWindowAutostart(c.text);
        ASSERT_EQ(window.has_value(), c.readable) << c.text;
        if (!window) continue;
        EXPECT_EQ(window->hour, c.hour) << c.text;
        EXPECT_EQ(window->minute, c.minute) << c.text;
        EXPECT_EQ(window->weekdays, c.days) << c.text;
    }
}

}  // namespace
}  // namespace stillmoor::shared
