#include "shared/date_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/local_calendar.h"
#include "shared/checked_arithmetic.h"

namespace stillmoor::shared {
namespace {

// Far inside the range in which the local calendar still forms components and dates.
constexpr double kFarSeconds = 8e12;

}  // namespace

int weekdayIndex(Date date) {
    auto c = platform::local_calendar::components(date);
    if (c.weekday >= 1 && c.weekday <= 7) return c.weekday - 1;
    double seconds = date.secondsSince1970();
    if (!std::isfinite(seconds)) return 4;  // 1970-01-01 was a Thursday
    double day = std::fmod(std::floor(seconds / 86400) + 4, 7);
    return static_cast<int>(day < 0 ? day + 7 : day);
}

std::optional<Date> tryDateAdding(Date date, std::int64_t count, CalendarUnit unit) {
    return platform::local_calendar::adding(date, count, unit);
}

Date dateAdding(Date date, std::int64_t count, CalendarUnit unit) {
    if (auto moved = tryDateAdding(date, count, unit)) return *moved;
    if (count > 0) return std::max(date, Date::fromSecondsSince1970(kFarSeconds));
    if (count < 0) return std::min(date, Date::fromSecondsSince1970(-kFarSeconds));
    return date;
}

Date addingDays(Date date, std::int64_t days) { return dateAdding(date, days, CalendarUnit::day); }

Date addingMinutes(Date date, std::int64_t minutes, bool /*alsoZeroSeconds*/) {
    return dateAdding(date, minutes, CalendarUnit::minute);
}

Date dateAddingSeconds(Date date, std::int64_t seconds) { return dateAdding(date, seconds, CalendarUnit::second); }

Date wholeMinuteAtOrAfter(Date date) {
    // On the local clock's own seconds, so that a zone whose offset is no whole minute rounds as its
    // stamps read; whole seconds either side keep the result exact.
    const auto offset = static_cast<double>(platform::local_calendar::gmtOffset(date));
    const double local = date.secondsSince1970() + offset;
    if (!std::isfinite(local)) return date;
    return Date::fromSecondsSince1970(std::ceil(local / 60) * 60 - offset);
}

std::optional<Date> dateAtTime(Date date, std::int64_t hour, std::int64_t minute) {
    return dateAtTimeOnDay(date, 0, hour, minute);
}

std::optional<Date> dateAtTimeOnDay(Date date, std::int64_t days, std::int64_t hour, std::int64_t minute) {
    auto c = platform::local_calendar::components(date);
    if (c.weekday == 0) return std::nullopt;  // the calendar cannot place `date`
    auto day = checkedSum(std::int64_t{c.day}, days);
    if (!day) return std::nullopt;
    return platform::local_calendar::date(c.year, c.month, *day, hour, minute, 0);
}

std::int64_t minutesBetween(Date to, Date from) { return saturatingTruncation(to.secondsSince(from) / 60); }

std::int64_t secondsBetween(Date to, Date from) { return saturatingTruncation(to.secondsSince(from)); }

bool isNotAfter(Date a, Date b) { return a <= b; }

bool isNotBefore(Date a, Date b) { return a >= b; }

bool containsDate(std::span<const Date> dates, Date date) {
    return std::find(dates.begin(), dates.end(), date) != dates.end();
}

}  // namespace stillmoor::shared
