#pragma once

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/date.h"
#include "platform/local_calendar.h"

namespace stillmoor {

// Failure messages show dates as local clock times.
inline void PrintTo(const Date& date, std::ostream* out) {
    auto c = platform::local_calendar::components(date);
    *out << std::setfill('0') << c.year << "-" << std::setw(2) << c.month << "-" << std::setw(2) << c.day << " "
         << std::setw(2) << c.hour << ":" << std::setw(2) << c.minute << ":" << std::setw(2) << c.second << "+"
         << c.fraction << " (" << std::setprecision(17) << date.secondsSince1970() << ")";
}

}  // namespace stillmoor

namespace stillmoor::testing {

// The instant of a local clock time in the current zone (TZ); seconds may carry a fraction.
inline Date localTime(int year, int month, int day, int hour, int minute, double second = 0) {
    double whole = std::floor(second);
    auto date = platform::local_calendar::date(year, month, day, hour, minute, static_cast<std::int64_t>(whole),
                                               second - whole);
    if (!date) ADD_FAILURE() << "no local time " << year << "-" << month << "-" << day;
    return date.value_or(Date{});
}

}  // namespace stillmoor::testing
