#pragma once

#include <cstdint>
#include <optional>

#include "platform/date.h"

namespace stillmoor::platform {

// Local Gregorian components of an instant in the process's current time zone (TZ).
struct LocalComponents {
    int year = 0;
    int month = 0;  // 1...12
    int day = 0;    // 1...31
    int hour = 0;
    int minute = 0;
    int second = 0;
    double fraction = 0;  // sub-second part, 0 <= fraction < 1
    int weekday = 0;      // 1 Sunday ... 7 Saturday
    long gmtOffset = 0;   // seconds east of GMT at this instant
};

// Gregorian calendar of the current time zone, set up afresh on every call: a change of TZ
// (followed by tzset, which ScopedTimeZone does) is seen by the next call.
namespace local_calendar {

LocalComponents components(Date date);

// The instant with these local components; values out of range carry over into larger units
// (day 32 is the first of the next month). A clock time that a daylight-saving change repeats is
// its first pass (the earlier instant); one the change skips moves forward by the gap (02:30 on a
// day that jumps from 02:00 to 03:00 is 03:30). Absent only when the C library cannot form it.
std::optional<Date> date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                         std::int64_t minute, std::int64_t second = 0, double fraction = 0);

// `date` moved by `count` units; day, month and year keep the local clock time,
// smaller units add exact seconds. Absent when the result is out of the representable range.
std::optional<Date> adding(Date date, std::int64_t count, CalendarUnit unit);

long gmtOffset(Date date);

}  // namespace local_calendar
}  // namespace stillmoor::platform
