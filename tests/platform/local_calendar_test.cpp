#include "platform/local_calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/fake/scoped_time_zone.h"

namespace stillmoor::platform {
namespace {

TEST(LocalCalendar, ComponentsFollowTheTimeZone) {
    ScopedTimeZone zone("Asia/Tokyo");
    // 2026-03-01T15:30:00Z is 00:30 on Monday 2 March in Tokyo.
    auto c = local_calendar::components(Date::fromSecondsSince1970(1772379000.25));
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 2);
    EXPECT_EQ(c.hour, 0);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.weekday, 2);
    EXPECT_DOUBLE_EQ(c.fraction, 0.25);
    EXPECT_EQ(c.gmtOffset, 9 * 3600);
}

TEST(LocalCalendar, DaysKeepClockTimeAcrossDaylightSavingWhileHoursAreExact) {
    ScopedTimeZone zone("America/New_York");
    auto noon = local_calendar::date(2026, 3, 7, 12, 0);  // the day before clocks go forward
    ASSERT_TRUE(noon);
    auto nextNoon = local_calendar::adding(*noon, 1, CalendarUnit::day);
    ASSERT_TRUE(nextNoon);
    EXPECT_DOUBLE_EQ(nextNoon->secondsSince(*noon), 23 * 3600);
    auto hourLater = local_calendar::adding(*noon, 1, CalendarUnit::hour);
    EXPECT_DOUBLE_EQ(hourLater->secondsSince(*noon), 3600);
    auto back = local_calendar::adding(*nextNoon, -1, CalendarUnit::day);
    EXPECT_EQ(*back, *noon);
}

TEST(LocalCalendar, OutOfRangeComponentsCarryAndHugeCountsFail) {
    auto carried = local_calendar::date(2026, 1, 32, 0, 0);
    auto feb1 = local_calendar::date(2026, 2, 1, 0, 0);
    ASSERT_TRUE(carried && feb1);
    EXPECT_EQ(*carried, *feb1);
    EXPECT_FALSE(local_calendar::adding(*feb1, INT64_MAX, CalendarUnit::day));
    EXPECT_FALSE(local_calendar::adding(*feb1, INT64_MAX, CalendarUnit::minute));
}

TEST(LocalCalendar, ComponentsAtTheEndsOfTheIntegerRangeFormNoDate) {
    constexpr std::int64_t kMin = INT64_MIN;
    constexpr std::int64_t kMax = INT64_MAX;
    struct Case {
        std::int64_t year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {kMin, 1, 1, 0, 0, 0},    {kMax, 1, 1, 0, 0, 0},    {2026, kMin, 1, 0, 0, 0}, {2026, kMax, 1, 0, 0, 0},
        {2026, 1, kMin, 0, 0, 0}, {2026, 1, kMax, 0, 0, 0}, {2026, 1, 1, kMin, 0, 0}, {2026, 1, 1, kMax, 0, 0},
        {2026, 1, 1, 0, kMin, 0}, {2026, 1, 1, 0, kMax, 0}, {2026, 1, 1, 0, 0, kMin}, {2026, 1, 1, 0, 0, kMax},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(local_calendar::date(c.year, c.month, c.day, c.hour, c.minute, c.second))
            << c.year << "," << c.month << "," << c.day << "," << c.hour << "," << c.minute << "," << c.second;
    }
    // Months that still fit the C library's field carry into years too far to represent.
    EXPECT_FALSE(local_calendar::date(2026, INT32_MAX, 1, 0, 0));
    EXPECT_FALSE(local_calendar::date(2026, std::int64_t{INT32_MIN} + 1, 1, 0, 0));
}

// A clock time a change skips moves forward by the gap; one it repeats is its first pass, whatever
// the calls before it asked (the C library's own choice depends on them).
TEST(LocalCalendar, SkippedTimesMoveForwardAndRepeatedTimesAreTheirFirstPass) {
    struct Case {
        const char* zone;
        int month, day, hour, minute;
        double expected;  // seconds since 1970
    };
    const Case cases[] = {
        {"Europe/Berlin", 3, 29, 2, 30, 1774747800},     // 03:30 CEST
        {"Europe/Berlin", 10, 25, 2, 40, 1792888800},    // 02:40 CEST, not CET
        {"America/New_York", 3, 8, 2, 30, 1772955000},   // 03:30 EDT
        {"America/New_York", 11, 1, 1, 30, 1793511000},  // 01:30 EDT, not EST
        {"America/Santiago", 9, 6, 0, 30, 1788669000},   // midnight skipped: 01:30 -03
        {"America/Santiago", 4, 4, 23, 30, 1775356200},  // 23:30 -03, not -04
        {"Africa/Cairo", 4, 24, 0, 30, 1776983400},      // midnight skipped: 01:30 EEST
        {"Africa/Cairo", 10, 29, 23, 30, 1793305800},    // 23:30 EEST, not EET
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        for (int before : {1, 7}) {  // a summer and a winter time asked first
            ASSERT_TRUE(local_calendar::date(2026, before, 15, 12, 0));
            auto date = local_calendar::date(2026, c.month, c.day, c.hour, c.minute);
            ASSERT_TRUE(date);
            EXPECT_EQ(date->secondsSince1970(), c.expected) << c.zone << " " << c.month << "-" << c.day;
        }
    }
}

}  // namespace
}  // namespace stillmoor::platform
