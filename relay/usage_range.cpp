/*
 * Works out where a usage period's counted window begins, from the period's kind and the now,
 * today's start, block start and schedule-entry start held in a RangeBasis. Each calendar start is
 * then kept no earlier than the block's start, so use from before the block ran is not counted. A
 * calendar step that fails, or a missing start that a kind needs, gives no start at all.
 */
#include <algorithm>

#include "platform/local_calendar.h"
#include "relay/block_evaluation.h"
#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"

namespace stillmoor::relay {
namespace {

// Absent when either start is absent; otherwise the later one wins, e.g. a day start of 09:00 and
// a block start of 10:15 give 10:15.
std::optional<Date> notBefore(std::optional<Date> periodStart, std::optional<Date> earliest) {
    if (!periodStart || !earliest) return std::nullopt;
    return std::max(*periodStart, *earliest);
}

std::optional<Date> dayStart(const UsagePeriod& period, const RangeBasis& basis) {
    auto start = dateAtTime(basis.now, period.hour, period.minute);
    if (!start) return std::nullopt;
    // The reset time is not reached yet today, so the window began at that time yesterday, e.g.
    // now 08:00 with a 09:30 reset gives yesterday 09:30.
    if (*start > basis.now) return tryDateAdding(*start, -1, CalendarUnit::day);
    return start;
}

std::optional<Date> weekStart(const UsagePeriod& period, const RangeBasis& basis) {
    // The remainder keeps the dividend's sign, so a weekday field beyond 13 points ahead.
    auto difference = checkedDifference(std::int64_t{weekdayIndex(basis.now)} + 7, period.firstWeekday);
    if (!difference) return std::nullopt;
    // Days back to the last first weekday, e.g. weekday index 3 and firstWeekday 1 give (3 + 7 -
    // 1) % 7 = 2.
    std::int64_t back = *difference % 7;
    if (back == 0) {
        auto todayAt = dateAtTime(basis.now, period.hour, period.minute);
        // On the first weekday itself but before the reset time, the window began a full week
        // earlier.
        if (todayAt && *todayAt > basis.now) back = 7;
    }
    auto hourMinutes = checkedProduct(period.hour, 60);
    auto minutes = hourMinutes ? checkedSum(*hourMinutes, period.minute) : std::nullopt;
    if (!minutes) return std::nullopt;
    auto day = tryDateAdding(basis.todayStart, -back, CalendarUnit::day);
    if (!day) return std::nullopt;
    // Counted from todayStart back whole days, then forward hour * 60 + minute minutes; each step
    // can fail and give no start.
    return tryDateAdding(*day, *minutes, CalendarUnit::minute);
}

// The first of the current month at midnight local time; the period's hour and minute play no
// part.
std::optional<Date> monthStart(const RangeBasis& basis) {
    auto parts = platform::local_calendar::components(basis.now);
    return platform::local_calendar::date(parts.year, parts.month, 1, 0, 0);
}

}  // namespace

std::optional<Date> usageRangeStart(const UsagePeriod& period, const RangeBasis& basis) {
    switch (period.kind) {
        case UsagePeriod::Kind::rolling: {
            // With neither a schedule start nor a block start, notBefore gives no start.
            Date start = dateAdding(basis.now, -period.rollingMinutes, CalendarUnit::minute);
            // Within the schedule entry in force, else within the block's run.
            return notBefore(start, basis.scheduleStart ? basis.scheduleStart : basis.blockStart);
        }
        case UsagePeriod::Kind::day:
            return notBefore(dayStart(period, basis), basis.blockStart);
        case UsagePeriod::Kind::week:
            return notBefore(weekStart(period, basis), basis.blockStart);
        case UsagePeriod::Kind::month:
            return notBefore(monthStart(basis), basis.blockStart);
        case UsagePeriod::Kind::schedule:
            // Without an entry in force (a continuous block) the block's start stands in.
            return basis.scheduleStart ? basis.scheduleStart : basis.blockStart;
        case UsagePeriod::Kind::sinceStart:
            return basis.blockStart;
    }
    // Reached only for a kind value outside the listed enumerators.
    return basis.blockStart;
}

}  // namespace stillmoor::relay
