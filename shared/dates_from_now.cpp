#include "shared/dates_from_now.h"

#include <limits>

#include "platform/local_calendar.h"
#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"

namespace stillmoor::shared {

namespace {

// Today's hour:minute and how many days its weekday lies from `weekday` (not yet wrapped).
struct TodayAtTime {
    Date now;
    std::optional<Date> today;
    std::int64_t days;
};

TodayAtTime todayAtTime(const platform::Clock& clock, std::int64_t weekday, std::int64_t hour, std::int64_t minute) {
    Date now = clock.now();
    // A weekday read from settings may lie anywhere in the 64-bit range; so far below the week the
    // distance stays at the lowest value, which still lands in the far past.
    const std::int64_t days =
        checkedDifference(weekday, weekdayIndex(now)).value_or(std::numeric_limits<std::int64_t>::min());
    return {now, dateAtTime(now, hour, minute), days};
}

// The clock time `days` days from today, placed on that day itself (not today's time moved by
// whole days, which is an hour off when today's time falls where a daylight-saving change skips).
// Beyond what the calendar forms it is clamped as dateAdding does.
Date onDay(const TodayAtTime& at, std::int64_t days, std::int64_t hour, std::int64_t minute) {
    if (days == 0) return *at.today;
    return dateAtTimeOnDay(at.now, days, hour, minute).value_or(addingDays(*at.today, days));
}

}  // namespace

Date nextWeekdayTime(const platform::Clock& clock, std::int64_t weekday, std::int64_t hour, std::int64_t minute) {
    const auto at = todayAtTime(clock, weekday, hour, minute);
    if (!at.today) return at.now;
    std::int64_t days = at.days;
    if (days < 0) days += 7;
    if (days == 0 && *at.today < at.now) days = 7;
    return onDay(at, days, hour, minute);
}

Date previousWeekdayTime(const platform::Clock& clock, std::int64_t weekday, std::int64_t hour, std::int64_t minute) {
    const auto at = todayAtTime(clock, weekday, hour, minute);
    if (!at.today) return at.now;
    std::int64_t days = at.days;
    if (days >= 1) days -= 7;
    if (days == 0 && *at.today > at.now) days = -7;
    return onDay(at, days, hour, minute);
}

std::optional<Date> earliestFutureDate(const platform::Clock& clock, std::span<const Date> dates) {
    Date now = clock.now();
    std::optional<Date> chosen;
    for (Date date : dates) {
        if (date > now && (!chosen || date < *chosen)) chosen = date;
    }
    return chosen;
}

std::optional<Date> latestPastDate(const platform::Clock& clock, std::span<const Date> dates) {
    Date now = clock.now();
    auto c = platform::local_calendar::components(now);
    if (c.weekday == 0) return std::nullopt;  // the calendar cannot place now
    // Subtracting the seconds gives the start of this very minute, also in the hour that a
    // daylight-saving change repeats, where forming it from clock components could pick the other one.
    Date minuteStart = now.plusSeconds(-(c.second + c.fraction));
    std::optional<Date> chosen;
    for (Date date : dates) {
        if (date <= minuteStart && (!chosen || date > *chosen)) chosen = date;
    }
    return chosen;
}

}  // namespace stillmoor::shared
