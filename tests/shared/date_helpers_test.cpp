/*
 * Checks the free date helpers against fixed time zones: weekday indexes, calendar-unit
 * arithmetic, rounding up to a whole minute, placing a clock time on a day, truncated differences
 * and exact comparisons. Dates are built with localTime while a ScopedTimeZone is in scope, so
 * each expectation is read as local clock time in that zone. Tests with no ScopedTimeZone use
 * dates whose expectations do not depend on the zone. Extreme inputs (64-bit limits, ±1e300, NaN,
 * infinity) are checked for an absent, clamped or in-range result rather than for a particular
 * instant.
 */
#include "shared/date_helpers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using platform::ScopedTimeZone;
using testing::localTime;

// A count and a unit cannot trade places.
static_assert(!std::is_invocable_v<decltype(dateAdding), Date, CalendarUnit, std::int64_t>);
// The first assertion rejects the unit before the count; this one rejects a plain integer in the
// date's place.
static_assert(!std::is_invocable_v<decltype(dateAdding), std::int64_t, std::int64_t, CalendarUnit>);

// In these cases 0 is Sunday and 6 is Saturday. The first two cases straddle GMT midnight in
// opposite directions, so an index taken from the GMT day would be one day off.
TEST(DateHelpers, WeekdayIndexIsThatOfTheLocalDay) {
    struct Case {
        const char* zone;
        double seconds;
        int weekday;
    };
    const Case cases[] = {
        {"Asia/Tokyo", 1772379000, 1},        // Monday 00:30 in Tokyo, still Sunday in GMT
        {"America/New_York", 1772420400, 0},  // Sunday 22:00 in New York, already Monday in GMT
        {"Europe/Berlin", 1770505200.5, 0},   // half a second after Sunday's midnight
        {"Europe/Berlin", 1771066800, 6},     // Saturday noon
    };
    for (const auto& c : cases) {
        // The zone is made inside the loop, so it is set before each case's date is read.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(weekdayIndex(Date::fromSecondsSince1970(c.seconds)), c.weekday) << c.zone << " " << c.seconds;
    }
    // Beyond the calendar's range the index still names a weekday.
    for (double seconds : {1e300, -1e300, double(NAN)}) {
        // NaN and ±1e300 have no calendar day, so only the range of the index is checked.
        int index = weekdayIndex(Date::fromSecondsSince1970(seconds));
        EXPECT_TRUE(index >= 0 && index <= 6) << seconds;
    }
}

// In New York, one day from Saturday noon is 23 real hours before the spring change and 25 before
// the autumn change. Minutes, hours and seconds stay exact elapsed time in either direction. A day
// back from Sunday noon crosses the same short night, which gives -23 hours.
TEST(DateHelpers, DaysKeepTheClockTimeAcrossDaylightSavingWhileMinutesAreExact) {
    ScopedTimeZone zone("America/New_York");
    struct Case {
        Date from;
        std::int64_t count;
        CalendarUnit unit;
        double seconds;
    };
    const Date springEve = localTime(2026, 3, 7, 12, 0);    // clocks go forward in the night after
    const Date autumnEve = localTime(2026, 10, 31, 12, 0);  // clocks go back in the night after
    const Case cases[] = {
        {springEve, 1, CalendarUnit::day, 23 * 3600},
        {springEve, 60, CalendarUnit::minute, 3600},
        {springEve, 24, CalendarUnit::hour, 24 * 3600},
        {autumnEve, 1, CalendarUnit::day, 25 * 3600},
        {localTime(2026, 3, 8, 12, 0), -1, CalendarUnit::day, -23 * 3600},
        {springEve, -90, CalendarUnit::minute, -90 * 60},
        {springEve, -7, CalendarUnit::second, -7},
    };
    for (const auto& c : cases) {
        // secondsSince measures elapsed seconds from the start, so each expected value is real
        // time and not a difference of clock readings.
        EXPECT_DOUBLE_EQ(dateAdding(c.from, c.count, c.unit).secondsSince(c.from), c.seconds) << c.count;
    }
    // The named wrappers must agree with the unit form: addingDays keeps the clock time, while the
    // minute and second forms match plain elapsed seconds.
    EXPECT_EQ(addingDays(springEve, 1), localTime(2026, 3, 8, 12, 0));
    EXPECT_EQ(addingMinutes(springEve, 60, true), springEve.plusSeconds(3600));
    EXPECT_EQ(dateAddingSeconds(springEve, -1), springEve.plusSeconds(-1));
}

// The 42.25 seconds must survive for both flag values, so neither one rounds or truncates to the
// minute; adding zero returns the date unchanged.
TEST(DateHelpers, AddingMinutesKeepsSecondsAndFractionsForBothFlags) {
    const Date date = localTime(2026, 2, 10, 10, 15, 42.25);
    for (bool flag : {false, true}) {
        EXPECT_EQ(addingMinutes(date, 0, flag), date);
        EXPECT_EQ(addingMinutes(date, 3, flag), localTime(2026, 2, 10, 10, 18, 42.25));
    }
}

// A timed end is written as a minute: rounded up, never down, and left where it is on a minute.
TEST(DateHelpers, TheWholeMinuteAtOrAfterAnInstantIsTheNextOneOnTheLocalClock) {
    struct Clock {
        int year, month, day, hour, minute;
        double second;
    };
    struct Case {
        const char* zone;
        Clock at;
        Clock minute;
    };
    // The cases are a partial minute, an exact minute left alone, a quarter second that still
    // rounds up, a carry across midnight into a new month, and a zone whose offset is not whole
    // hours. The last is 01:59:30 before the New York spring skip, where 02:00 does not exist and
    // the result is 03:00.
    const std::vector<Case> cases = {
        {"Europe/Berlin", {2026, 3, 1, 14, 46, 52}, {2026, 3, 1, 14, 47, 0}},
        {"Europe/Berlin", {2026, 3, 1, 14, 47, 0}, {2026, 3, 1, 14, 47, 0}},
        {"Europe/Berlin", {2026, 3, 1, 14, 47, 0.25}, {2026, 3, 1, 14, 48, 0}},
        {"Europe/Berlin", {2026, 1, 31, 23, 59, 30}, {2026, 2, 1, 0, 0, 0}},
        {"Asia/Kathmandu", {2026, 3, 1, 10, 15, 20}, {2026, 3, 1, 10, 16, 0}},
        // Into the hour a daylight-saving change skips.
        {"America/New_York", {2026, 3, 8, 1, 59, 30}, {2026, 3, 8, 3, 0, 0}},
    };
    // Clock fields become a Date only after the case's zone is set, so the same numbers name
    // different instants in different zones.
    const auto date = [](const Clock& c) { return localTime(c.year, c.month, c.day, c.hour, c.minute, c.second); };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(wholeMinuteAtOrAfter(date(c.at)), date(c.minute)) << c.zone;
    }
    // An offset of odd seconds (Amsterdam's of 1930) rounds on its own clock.
    ScopedTimeZone zone("Europe/Amsterdam");
    // A second and fraction of zero show that the boundary is a local minute; a boundary on the
    // GMT minute would leave extra seconds on the local clock.
    const auto minute = platform::local_calendar::components(wholeMinuteAtOrAfter(localTime(1930, 1, 1, 9, 0, 10)));
    EXPECT_EQ(std::make_tuple(minute.hour, minute.minute, minute.second, minute.fraction),
              std::make_tuple(9, 1, 0, 0.0));
}

// For each unit, the 64-bit extremes make tryDateAdding absent, and dateAdding clamps to a date
// more than 1e12 seconds away in the sign of the count. The clamped dates must still allow a day
// step and a time-of-day placement.
TEST(DateHelpers, UnrepresentableResultsAreAbsentOrClampedInTheirDirection) {
    const Date date = localTime(2026, 2, 10, 10, 0);
    for (CalendarUnit unit : {CalendarUnit::day, CalendarUnit::minute, CalendarUnit::second}) {
        constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
        constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
        EXPECT_FALSE(tryDateAdding(date, kMax, unit));
        EXPECT_FALSE(tryDateAdding(date, kMin, unit));
        Date far = dateAdding(date, kMax, unit);
        Date farBack = dateAdding(date, kMin, unit);
        EXPECT_GT(far.secondsSince(date), 1e12);
        EXPECT_LT(farBack.secondsSince(date), -1e12);
        // Still dates the calendar can work with.
        EXPECT_TRUE(tryDateAdding(far, -1, CalendarUnit::day));
        EXPECT_TRUE(dateAtTime(farBack, 9, 0));
    }
    // When the result fits, the optional form holds the same date the plain arithmetic gives.
    EXPECT_EQ(tryDateAdding(date, 2, CalendarUnit::day), localTime(2026, 2, 12, 10, 0));
}

// Tokyo's Monday 00:30 is still Sunday in GMT, so the day that takes the clock time must be the
// local one.
TEST(DateHelpers, DateAtTimeTakesTheLocalCalendarDay) {
    ScopedTimeZone zone("Asia/Tokyo");
    const Date mondayEarly = Date::fromSecondsSince1970(1772379000);  // Monday 2 March 00:30 in Tokyo
    EXPECT_EQ(dateAtTime(mondayEarly, 22, 0), localTime(2026, 3, 2, 22, 0));
    // The clock time overflows forward: 25:70 is 26:10, which is 02:10 on the next day.
    EXPECT_EQ(dateAtTime(mondayEarly, 25, 70), localTime(2026, 3, 3, 2, 10));  // carries over
    // Fractional seconds on the input do not carry into the result, so midnight comes out exact.
    EXPECT_EQ(dateAtTime(mondayEarly.plusSeconds(0.75), 0, 0), localTime(2026, 3, 2, 0, 0));
    // An hour too large for any date, or a source date beyond the calendar, gives no result.
    EXPECT_FALSE(dateAtTime(mondayEarly, 9'000'000'000'000, 0));
    EXPECT_FALSE(dateAtTime(Date::fromSecondsSince1970(1e300), 9, 0));
}

// Santiago skips 00:00 on Sunday 6 September. A day offset with a clock time is built on the
// target day's own calendar, not by adding whole days to the start day's time.
TEST(DateHelpers, DateAtTimeOnDayPlacesTheClockTimeOnThatDayItself) {
    ScopedTimeZone zone("America/Santiago");
    // Clocks go from Saturday 5 September 2026 23:59:59 straight to Sunday 01:00.
    const Date saturdayNoon = localTime(2026, 9, 5, 12, 0);
    const Date sundayNoon = localTime(2026, 9, 6, 12, 0);
    // The skipped midnight is the instant of the change.
    EXPECT_EQ(dateAtTimeOnDay(saturdayNoon, 1, 0, 0), localTime(2026, 9, 5, 23, 59, 59).plusSeconds(1));
    EXPECT_EQ(dateAtTimeOnDay(saturdayNoon, 1, 0, 0), localTime(2026, 9, 6, 1, 0));
    // Other days keep their own midnight, not Sunday's 01:00 moved by whole days.
    EXPECT_EQ(dateAtTimeOnDay(sundayNoon, 1, 0, 0), localTime(2026, 9, 7, 0, 0));
    EXPECT_EQ(dateAtTimeOnDay(sundayNoon, 1, 0, 0)->secondsSince1970(), 1788750000);  // 03:00 GMT
    // An offset of -1 from Sunday is Saturday, whose 00:30 exists.
    EXPECT_EQ(dateAtTimeOnDay(sundayNoon, -1, 0, 30), localTime(2026, 9, 5, 0, 30));
    // With an offset of zero, the result must equal dateAtTime on the same day.
    EXPECT_EQ(dateAtTimeOnDay(sundayNoon, 0, 9, 0), dateAtTime(sundayNoon, 9, 0));
    // September has 30 days, so day 6 + 26 = 32 becomes 2 October.
    EXPECT_EQ(dateAtTimeOnDay(sundayNoon, 26, 9, 0), localTime(2026, 10, 2, 9, 0));  // carries into October
    // An offset too large for any date gives no result.
    EXPECT_FALSE(dateAtTimeOnDay(sundayNoon, std::numeric_limits<std::int64_t>::max(), 9, 0));
}

// Differences truncate toward zero, so -59.999 s is 0 minutes and not -1. The first argument is
// the later one when the count is positive.
TEST(DateHelpers, MinutesAndSecondsBetweenTruncateTowardZero) {
    const Date from = localTime(2026, 2, 10, 10, 0);
    struct Case {
        double seconds;
        std::int64_t minutes;
    };
    const Case cases[] = {
        {0, 0}, {59.999, 0}, {60, 1}, {119.9, 1}, {-59.999, 0}, {-60, -1}, {-119.9, -1}, {86400, 1440},
    };
    for (const auto& c : cases) EXPECT_EQ(minutesBetween(from.plusSeconds(c.seconds), from), c.minutes) << c.seconds;

    // An infinite span saturates at the 64-bit limit of its sign, and NaN gives 0.
    const Date infinite = Date::fromSecondsSince1970(INFINITY);
    EXPECT_EQ(minutesBetween(infinite, from), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(minutesBetween(from, infinite), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(minutesBetween(Date::fromSecondsSince1970(NAN), from), 0);

    // secondsBetween follows the same rules: 59.999 s is 59 and -0.5 s is 0.
    EXPECT_EQ(secondsBetween(from.plusSeconds(59.999), from), 59);
    EXPECT_EQ(secondsBetween(from.plusSeconds(-0.5), from), 0);
    EXPECT_EQ(secondsBetween(infinite, from), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(secondsBetween(Date::fromSecondsSince1970(NAN), from), 0);
}

// Comparisons must hold exactly even for a quarter-second gap, and equal instants satisfy both
// isNotAfter and isNotBefore.
TEST(DateHelpers, DateComparisonsCountEqualInstantsExactly) {
    const Date a = localTime(2026, 2, 10, 10, 0, 0.5);
    const Date later = a.plusSeconds(0.25);
    EXPECT_TRUE(isNotAfter(a, a) && isNotBefore(a, a));
    EXPECT_TRUE(isNotAfter(a, later) && !isNotBefore(a, later));
    EXPECT_TRUE(!isNotAfter(later, a) && isNotBefore(later, a));

    const std::vector<Date> dates{a, later};
    EXPECT_TRUE(containsDate(dates, later));
    // containsDate matches exact instants only: an eighth of a second off is not found, and an
    // empty list finds nothing.
    EXPECT_FALSE(containsDate(dates, a.plusSeconds(0.125)));
    EXPECT_FALSE(containsDate({}, a));
}

}  // namespace
}  // namespace stillmoor::shared
