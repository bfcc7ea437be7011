#include "platform/local_calendar.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace stillmoor::platform::local_calendar {
namespace {

// Keeps calendar arithmetic far inside what time_t, tm and double represent exactly.
constexpr double kLimitSeconds = 1e13;
constexpr std::int64_t kLimitYear = 300000;

bool toTm(double whole, std::tm& out) {
    if (!std::isfinite(whole) || std::fabs(whole) > kLimitSeconds) return false;
    std::time_t t = static_cast<std::time_t>(whole);
    return localtime_r(&t, &out) != nullptr;
}

std::optional<long> offsetAt(std::time_t t) {
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm.tm_gmtoff;
}

// The instant whose local clock reads `tm` (fields out of range carry over). mktime's own choice
// in the hour a daylight-saving change repeats depends on the calls made before it, so the local
// time is resolved here: of two instants the earlier (the first pass of the hour), and a clock time
// the change skips is read with the offset before the change, which moves it forward by the gap.
std::optional<Date> fromTm(std::tm tm, double fraction) {
    // As mktime does: a change of TZ is seen by the next call.
    tzset();
    // timegm returns -1 both for failure and for one second before 1970; tm_wday tells them apart.
    tm.tm_wday = -1;
    const std::time_t wall = timegm(&tm);
    if (wall == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    // The offsets in force a day either side; zones never change their offset twice in two days.
    auto before = offsetAt(wall - 86400);
    auto after = offsetAt(wall + 86400);
    if (!before || !after) return std::nullopt;
    std::optional<std::time_t> found;
    for (long offset : {*before, *after}) {
        const std::time_t candidate = wall - offset;
        if (found && candidate == *found) continue;
        if (offsetAt(candidate) != offset) continue;
        if (!found || candidate < *found) found = candidate;
    }
    const std::time_t t = found ? *found : wall - *before;
    return Date::fromSecondsSince1970(static_cast<double>(t) + fraction);
}

// `value - offset` as a tm field; absent when the difference leaves int's range. Stored stamps
// can hold any 64-bit number, so the subtraction itself is checked.
std::optional<int> tmField(std::int64_t value, std::int64_t offset) {
    std::int64_t shifted = 0;
    if (__builtin_sub_overflow(value, offset, &shifted)) return std::nullopt;
    if (shifted < std::numeric_limits<int>::min() || shifted > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(shifted);
}

}  // namespace

LocalComponents components(Date date) {
    tzset();
    double s = date.secondsSince1970();
    double whole = std::floor(s);
    LocalComponents c;
    std::tm tm{};
    if (!toTm(whole, tm)) return c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    c.fraction = s - whole;
    c.weekday = tm.tm_wday + 1;
    c.gmtOffset = tm.tm_gmtoff;
    return c;
}

std::optional<Date> date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                         std::int64_t minute, std::int64_t second, double fraction) {
    if (year < -kLimitYear || year > kLimitYear) return std::nullopt;
    auto tmYear = tmField(year, 1900);
    auto tmMonth = tmField(month, 1);
    auto tmDay = tmField(day, 0);
    auto tmHour = tmField(hour, 0);
    auto tmMinute = tmField(minute, 0);
    auto tmSecond = tmField(second, 0);
    if (!tmYear || !tmMonth || !tmDay || !tmHour || !tmMinute || !tmSecond) return std::nullopt;
    std::tm tm{};
    tm.tm_year = *tmYear;
    tm.tm_mon = *tmMonth;
    tm.tm_mday = *tmDay;
    tm.tm_hour = *tmHour;
    tm.tm_min = *tmMinute;
    tm.tm_sec = *tmSecond;
    auto result = fromTm(tm, fraction);
    if (!result || std::fabs(result->secondsSince1970()) > kLimitSeconds) return std::nullopt;
    return result;
}

std::optional<Date> adding(Date date, std::int64_t count, CalendarUnit unit) {
    double perUnit = 0;
    switch (unit) {
        case CalendarUnit::second:
            perUnit = 1;
            break;
        case CalendarUnit::minute:
            perUnit = 60;
            break;
        case CalendarUnit::hour:
            perUnit = 3600;
            break;
        case CalendarUnit::day:
        case CalendarUnit::month:
        case CalendarUnit::year:
            break;
    }
    if (perUnit != 0) {
        double moved = date.secondsSince1970() + static_cast<double>(count) * perUnit;
        if (!std::isfinite(moved) || std::fabs(moved) > kLimitSeconds) return std::nullopt;
        return Date::fromSecondsSince1970(moved);
    }
    if (std::fabs(static_cast<double>(count)) > static_cast<double>(kLimitYear) * 366) return std::nullopt;
    LocalComponents c = components(date);
    if (c.year == 0 && c.month == 0) return std::nullopt;
    std::int64_t y = c.year, m = c.month, d = c.day;
    if (unit == CalendarUnit::day) d += count;
    if (unit == CalendarUnit::month) m += count;
    if (unit == CalendarUnit::year) y += count;
    if (unit != CalendarUnit::day) {
        // Like the calendar: the 31st plus one month is the last day of the shorter month.
        std::int64_t yy = y + (m - 1 >= 0 ? (m - 1) / 12 : -((12 - m) / 12));
        std::int64_t mm = ((m - 1) % 12 + 12) % 12 + 1;
        static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0;
        std::int64_t last = kDays[mm - 1] + (mm == 2 && leap ? 1 : 0);
        if (d > last) d = last;
        y = yy;
        m = mm;
    }
    return local_calendar::date(y, m, d, c.hour, c.minute, c.second, c.fraction);
}

long gmtOffset(Date date) { return components(date).gmtOffset; }

}  // namespace stillmoor::platform::local_calendar
