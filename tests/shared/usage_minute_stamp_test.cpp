/*
 * Checks how usage times become local wall-clock seconds. The expected numbers assume a zone an
 * hour east of GMT in winter and two in summer unless a ScopedTimeZone changes it.
 */
#include "shared/usage_minute_stamp.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;

TEST(UsageMinuteStamp, MinuteStampIsTheLocalWallClockMinute) {
    // Berlin in summer: two hours east of GMT.
    const Date noonish = localTime(2024, 7, 15, 12, 34, 56.75);
    const double stamp = minuteStamp(noonish);
    // Flooring to the minute before adding the offset is the same as flooring afterwards, because
    // the offset is a whole number of minutes.
    EXPECT_EQ(stamp, std::floor(noonish.secondsSince1970() / 60) * 60 + 7200);
    const double midnight = minuteStamp(localTime(2024, 7, 15, 0, 0, 30));
    EXPECT_EQ(std::fmod(midnight, 86400), 0);
    // 12:34:56.75 and 00:00:30 floor to 12:34 and 00:00, which are 45240 seconds apart.
    EXPECT_EQ(stamp - midnight, (12 * 60 + 34) * 60);
}

// Both passes of the repeated 02:30 give the same stamp, so the stamp cannot tell them apart.
TEST(UsageMinuteStamp, BothPassesOfTheRepeatedHourGetTheirWallClockMinute) {
    // 2024-10-27 in Berlin: 02:30 happens first in summer time (00:30 UTC), then in winter time (01:30 UTC).
    const Date firstPass = Date::fromSecondsSince1970(1729989000);
    const Date secondPass = firstPass.plusSeconds(3600);
    EXPECT_EQ(minuteStamp(firstPass), minuteStamp(secondPass));
    // 2.5 * 3600 = 9000 seconds into the local day, that is 02:30.
    EXPECT_EQ(std::fmod(minuteStamp(firstPass), 86400), 2.5 * 3600);
}

// usageBound adds the offset of now and not of the instant: a November instant gains 3600 with a
// winter now and 7200 with a summer one.
TEST(UsageMinuteStamp, BoundsTakeTheOffsetOfNowAndWholeSeconds) {
    const Date winterNow = localTime(2024, 1, 10, 12, 0);
    const Date summerNow = localTime(2024, 7, 10, 12, 0);
    const Date instant = Date::fromSecondsSince1970(1700000000);
    EXPECT_EQ(usageBound(instant, winterNow), 1700000000 + 3600);
    EXPECT_EQ(usageBound(instant, summerNow), 1700000000 + 7200);
    EXPECT_EQ(usageBound(Date::fromSecondsSince1970(1700000000.4), winterNow), 1700003600);
    // Halves go to the even second: .5 rounds down to ...000 and 1.5 rounds up to ...002.
    EXPECT_EQ(usageBound(Date::fromSecondsSince1970(1700000000.5), winterNow), 1700003600);
    EXPECT_EQ(usageBound(Date::fromSecondsSince1970(1700000001.5), winterNow), 1700003602);
    // localSeconds keeps the fraction of a second.
    EXPECT_EQ(localSeconds(Date::fromSecondsSince1970(100.25)), 100.25 + 3600);
}

TEST(UsageMinuteStamp, FarFromGmtTheDayStillStartsOnAMultipleOfADay) {
    platform::ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(std::fmod(minuteStamp(localTime(2024, 3, 1, 0, 0, 59)), 86400), 0);
    // The later scoped zone replaces Tokyo, so the next line is judged in New York.
    platform::ScopedTimeZone newYork("America/New_York");
    // 23:59:01 floors to 23:59, which is 60 seconds before the next day.
    EXPECT_EQ(std::fmod(minuteStamp(localTime(2024, 3, 1, 23, 59, 1)), 86400), 86400 - 60);
}

}  // namespace
}  // namespace stillmoor::shared
