/*
 * Checks the helpers that read the current time from a FakeClock: the next and previous occurrence
 * of a weekday at a clock time, and the earliest future and latest past of a list of dates. Each
 * case sets the clock, and a ScopedTimeZone where the zone matters, before the calls. The cases
 * pin down the edges: an exact instant is both next and previous, and the current minute bounds
 * what counts as past. A skipped local time moves only today's result, and out-of-range 64-bit
 * weekdays give far-away dates.
 */
#include "shared/dates_from_now.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/fake/scoped_time_zone.h"
#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using platform::FakeClock;
using platform::ScopedTimeZone;
using testing::localTime;

// One row holds the clock value, the weekday and time asked for, and the expected next and
// previous instants.
struct WeekdayCase {
    Date now;
    std::int64_t weekday, hour, minute;
    Date next, previous;
};

void expectWeekdayTimes(const std::vector<WeekdayCase>& cases) {
    FakeClock clock;
    for (const auto& c : cases) {
        // One clock is reused for all rows; each set replaces the current time before both calls.
        clock.set(c.now);
        SCOPED_TRACE(::testing::PrintToString(c.now) + " weekday " + std::to_string(c.weekday));
        EXPECT_EQ(nextWeekdayTime(clock, c.weekday, c.hour, c.minute), c.next);
        EXPECT_EQ(previousWeekdayTime(clock, c.weekday, c.hour, c.minute), c.previous);
    }
}

// Monday 10:00 itself is both next and previous. Half a second later the next one is a week on,
// and half a second earlier the previous one is a week back.
TEST(DatesFromNow, WeekdayTimesCountTheExactInstantAsToday) {
    // Monday 9 February 2026.
    const Date mondayTen = localTime(2026, 2, 9, 10, 0);
    expectWeekdayTimes({
        {mondayTen, 1, 10, 0, mondayTen, mondayTen},
        {mondayTen.plusSeconds(0.5), 1, 10, 0, localTime(2026, 2, 16, 10, 0), mondayTen},
        {mondayTen.plusSeconds(-0.5), 1, 10, 0, mondayTen, localTime(2026, 2, 2, 10, 0)},
        {mondayTen, 3, 8, 30, localTime(2026, 2, 11, 8, 30), localTime(2026, 2, 4, 8, 30)},
        {mondayTen, 0, 23, 0, localTime(2026, 2, 15, 23, 0), localTime(2026, 2, 8, 23, 0)},
        {mondayTen, 6, 0, 0, localTime(2026, 2, 14, 0, 0), localTime(2026, 2, 7, 0, 0)},
        // Today's time cannot be formed: now itself.
        {mondayTen, 1, 9'000'000'000'000, 0, mondayTen, mondayTen},
    });
}

TEST(DatesFromNow, WeekdaysFarOutsideTheWeekGiveDatesFarAwayInTheirDirection) {
    // A schedule text may hold any 64-bit weekday; the engine then finds no start from it.
    const Date mondayTen = localTime(2026, 2, 9, 10, 0);
    FakeClock clock(mondayTen);
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // The lowest weekday puts both results more than 1e12 seconds in the past, and the highest
    // puts both that far in the future.
    EXPECT_LT(nextWeekdayTime(clock, lowest, 10, 0), mondayTen.plusSeconds(-1e12));
    EXPECT_LT(previousWeekdayTime(clock, lowest, 10, 0), mondayTen.plusSeconds(-1e12));
    EXPECT_GT(nextWeekdayTime(clock, highest, 10, 0), mondayTen.plusSeconds(1e12));
    EXPECT_GT(previousWeekdayTime(clock, highest, 10, 0), mondayTen.plusSeconds(1e12));
}

TEST(DatesFromNow, WeekdayTimesFollowTheLocalZone) {
    {
        ScopedTimeZone zone("America/New_York");
        // Clocks go forward in the night to Sunday 8 March; the coming Monday keeps 10:00.
        expectWeekdayTimes(
            {{localTime(2026, 3, 7, 12, 0), 1, 10, 0, localTime(2026, 3, 9, 10, 0), localTime(2026, 3, 2, 10, 0)}});
    }
    {
        ScopedTimeZone zone("Asia/Tokyo");
        // Monday 00:30 in Tokyo while it is still Sunday in GMT.
        expectWeekdayTimes({{Date::fromSecondsSince1970(1772379000), 1, 0, 0, localTime(2026, 3, 9, 0, 0),
                             localTime(2026, 3, 2, 0, 0)}});
    }
}

TEST(DatesFromNow, WeekdayTimesKeepTheirClockTimeWhenTodaysIsSkipped) {
    ScopedTimeZone zone("America/Santiago");
    // Sunday 6 September 2026 has no 00:00 to 00:59: today's 00:30 is 01:30. Other days keep 00:30.
    const Date sundayNoon = localTime(2026, 9, 6, 12, 0);
    // Only Sunday's previous occurrence is today, so only it moves to 01:30; its next occurrence,
    // a week later, keeps 00:30.
    expectWeekdayTimes({
        {sundayNoon, 1, 0, 30, localTime(2026, 9, 7, 0, 30), localTime(2026, 8, 31, 0, 30)},
        {sundayNoon, 6, 0, 30, localTime(2026, 9, 12, 0, 30), localTime(2026, 9, 5, 0, 30)},
        {sundayNoon, 0, 0, 30, localTime(2026, 9, 13, 0, 30), localTime(2026, 9, 6, 1, 30)},
    });
}

// Future means strictly after now. Past means at or before the start of the current local minute,
// so a date inside that minute is neither. At 10:00:59.999 the date 10:00:45 is found in neither
// list.
TEST(DatesFromNow, PastCountsTheWholeCurrentMinuteAndFutureIsStrictlyAfterNow) {
    ScopedTimeZone zone("Asia/Tokyo");
    const Date minuteStart = localTime(2026, 2, 10, 10, 0);
    const Date inMinute = localTime(2026, 2, 10, 10, 0, 45);
    const Date nextMinute = localTime(2026, 2, 10, 10, 1);
    const Date before = localTime(2026, 2, 10, 9, 59, 59);
    struct Case {
        double secondsIntoMinute;
        std::vector<Date> dates;
        std::optional<Date> earliestFuture, latestPast;
    };
    const Case cases[] = {
        {0, {minuteStart}, std::nullopt, minuteStart},
        {30, {minuteStart}, std::nullopt, minuteStart},
        {30, {nextMinute, inMinute, before}, inMinute, before},
        {30, {before, minuteStart, inMinute}, inMinute, minuteStart},
        {59.999, {inMinute}, std::nullopt, std::nullopt},
        {60, {inMinute, nextMinute}, std::nullopt, nextMinute},
        {30, {}, std::nullopt, std::nullopt},
    };
    FakeClock clock;
    for (const auto& c : cases) {
        clock.set(minuteStart.plusSeconds(c.secondsIntoMinute));
        SCOPED_TRACE(c.secondsIntoMinute);
        EXPECT_EQ(earliestFutureDate(clock, c.dates), c.earliestFuture);
        EXPECT_EQ(latestPastDate(clock, c.dates), c.latestPast);
    }
}

// If the current minute's start were the first pass's 01:30, an hour earlier, minuteStart would
// lie after it and only firstPass would count as past.
TEST(DatesFromNow, CurrentMinuteIsTheRightOneInTheRepeatedHour) {
    ScopedTimeZone zone("America/New_York");
    // Sunday 1 November 2026, 01:30:20 on the second pass through 01:xx (EST).
    FakeClock clock(Date::fromSecondsSince1970(1793514620));
    const Date minuteStart = Date::fromSecondsSince1970(1793514600);
    const Date firstPass = Date::fromSecondsSince1970(1793511000);  // 01:30 EDT, an hour earlier
    EXPECT_EQ(latestPastDate(clock, std::vector<Date>{firstPass, minuteStart}), minuteStart);
}

}  // namespace
}  // namespace stillmoor::shared
