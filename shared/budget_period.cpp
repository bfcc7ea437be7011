/*
 * Works out when a usage budget's counting period starts, from the period kind and a basis holding
 * now, the block's start and the current schedule's start and end. Each computed start is pulled
 * forward so that it falls no earlier than the block's start, or, for a rolling period, the
 * schedule's start when there is one. Any missing date along the way makes the result absent.
 * blockCountingPeriod gives the span over which a block's own time is counted.
 */
#include "shared/budget_period.h"

#include <algorithm>

#include "platform/local_calendar.h"
#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"

namespace stillmoor::shared {
namespace {

std::optional<Date> notBefore(std::optional<Date> start, std::optional<Date> earliest) {
    if (!start || !earliest) return std::nullopt;
    // When either date is absent, the result is absent too, so a block with no start yields no
    // period for every kind that is clamped.
    return std::max(*start, *earliest);
}

// The latest hour:minute not after now.
std::optional<Date> dayStart(const UsagePeriod& period, Date now) {
    auto start = dateAtTime(now, period.hour, period.minute);
    // With a period at 6:00 and now at 5:30, today's 6:00 lies ahead, so the start is yesterday at
    // 6:00.
    if (!start || *start <= now) return start;
    return tryDateAdding(*start, -1, CalendarUnit::day);
}

// The latest `firstWeekday` at hour:minute not after now. The remainder keeps the dividend's sign,
// so a weekday beyond 13 moves the start forward.
std::optional<Date> weekStart(const UsagePeriod& period, Date now) {
    // Adding 7 keeps the difference non-negative for firstWeekday 0 to 7. For example, weekday
    // index 3 with firstWeekday 1 gives (3+7−1)%7 = 2 days back.
    auto difference = checkedDifference(std::int64_t{weekdayIndex(now)} + 7, period.firstWeekday);
    auto hourMinutes = checkedProduct(period.hour, 60);
    auto minutes = hourMinutes ? checkedSum(*hourMinutes, period.minute) : std::nullopt;
    if (!difference || !minutes) return std::nullopt;
    std::int64_t back = *difference % 7;
    if (back == 0) {
        auto todayAt = dateAtTime(now, period.hour, period.minute);
        if (!todayAt) return std::nullopt;
        // On the first weekday itself, before hour:minute, the period began a full week earlier.
        if (*todayAt > now) back = 7;
    }
    auto today = dateAtTime(now, 0, 0);
    auto day = today ? tryDateAdding(*today, -back, CalendarUnit::day) : std::nullopt;
    // The minutes are added to the chosen day's midnight, so hour 9 minute 30 adds 570. Hours
    // beyond 23 carry into later days.
    return day ? tryDateAdding(*day, *minutes, CalendarUnit::minute) : std::nullopt;
}

std::optional<Date> monthStart(Date now) {
    auto parts = platform::local_calendar::components(now);
    // The first day of the current month, at 00:00.
    return platform::local_calendar::date(parts.year, parts.month, 1, 0, 0);
}

}  // namespace

std::optional<Date> budgetPeriodStart(const UsagePeriod& period, const BudgetPeriodBasis& basis) {
    switch (period.kind) {
        case UsagePeriod::Kind::rolling:
            // A rolling period of 60 minutes at 10:00, under a schedule that began at 9:30, starts
            // at 9:30.
            return notBefore(dateAdding(basis.now, -period.rollingMinutes, CalendarUnit::minute),
                             basis.scheduleStart ? basis.scheduleStart : basis.blockStart);
        case UsagePeriod::Kind::day:
            return notBefore(dayStart(period, basis.now), basis.blockStart);
        case UsagePeriod::Kind::week:
            return notBefore(weekStart(period, basis.now), basis.blockStart);
        case UsagePeriod::Kind::month:
            return notBefore(monthStart(basis.now), basis.blockStart);
        case UsagePeriod::Kind::schedule:
            // Schedule and since-start periods are not clamped; they start exactly at the date
            // given.
            return basis.scheduleStart ? basis.scheduleStart : basis.blockStart;
        case UsagePeriod::Kind::sinceStart:
            return basis.blockStart;
    }
    // Reached only for a kind outside the enumeration.
    return basis.blockStart;
}

std::optional<CountingPeriod> blockCountingPeriod(bool continuous, const BudgetPeriodBasis& basis) {
    if (continuous) {
        // A continuous block counts from today's local midnight, or from its start if that is
        // later, up to now.
        auto start = notBefore(dateAtTime(basis.now, 0, 0), basis.blockStart);
        if (!start) return std::nullopt;
        return CountingPeriod{*start, basis.now};
    }
    // A scheduled block needs both ends of the current schedule. Without either one there is no
    // period.
    if (!basis.scheduleStart || !basis.scheduleEnd) return std::nullopt;
    return CountingPeriod{*basis.scheduleStart, *basis.scheduleEnd};
}

}  // namespace stillmoor::shared
