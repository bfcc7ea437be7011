#include "app/engine/budget_periods.h"

#include <algorithm>

#include "platform/local_calendar.h"
#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"

namespace stillmoor::engine {
namespace {

// `start`, or the block's start when that is later.
std::optional<Date> notBeforeBlockStart(const BlockVisit& visit, std::optional<Date> start) {
    if (!start || !visit.blockStartDate) return std::nullopt;
    return std::max(*start, *visit.blockStartDate);
}

std::optional<Date> rollingStart(const EngineRun& run, const BlockVisit& visit, std::int64_t minutes) {
    Date start = addingMinutes(run.now, -minutes);
    if (visit.scheduleWindowStart) return std::max(start, *visit.scheduleWindowStart);
    return notBeforeBlockStart(visit, start);
}

// The latest hour:minute not after now.
std::optional<Date> dayStart(const EngineRun& run, const UsagePeriod& period) {
    auto start = dateAtTime(run.now, period.hour, period.minute);
    if (!start || *start <= run.now) return start;
    return tryDateAdding(*start, -1, CalendarUnit::day);
}

// The latest `firstWeekday` at hour:minute not after now. A weekday outside 0...6 shifts the
// start by the remainder as computed, forward for a negative one.
std::optional<Date> weekStart(const EngineRun& run, const UsagePeriod& period) {
    auto sum = checkedDifference(weekdayIndex(run.now) + 7, period.firstWeekday);
    auto offset = checkedProduct(period.hour, 60);
    if (offset) offset = checkedSum(*offset, period.minute);
    if (!sum || !offset) return std::nullopt;
    std::int64_t back = *sum % 7;
    if (back == 0) {
        auto todayAt = dateAtTime(run.now, period.hour, period.minute);
        if (!todayAt) return std::nullopt;
        if (*todayAt > run.now) back = 7;
    }
    auto today = startOfToday(run);
    if (!today) return std::nullopt;
    auto day = tryDateAdding(*today, -back, CalendarUnit::day);
    if (!day) return std::nullopt;
    return addingMinutes(*day, *offset);
}

std::optional<Date> monthStart(const EngineRun& run) {
    auto c = platform::local_calendar::components(run.now);
    return platform::local_calendar::date(c.year, c.month, 1, 0, 0, 0);
}

}  // namespace

std::optional<Date> startOfToday(const EngineRun& run) { return dateAtTime(run.now, 0, 0); }

std::optional<CountingPeriod> countingPeriod(const EngineRun& run, const BlockVisit& visit, const UsagePeriod& period) {
    std::optional<Date> start;
    switch (period.kind) {
        case UsagePeriod::Kind::rolling: start = rollingStart(run, visit, period.rollingMinutes); break;
        case UsagePeriod::Kind::day: start = notBeforeBlockStart(visit, dayStart(run, period)); break;
        case UsagePeriod::Kind::week: start = notBeforeBlockStart(visit, weekStart(run, period)); break;
        case UsagePeriod::Kind::month: start = notBeforeBlockStart(visit, monthStart(run)); break;
        case UsagePeriod::Kind::schedule:
            start = visit.scheduleWindowStart ? visit.scheduleWindowStart : visit.blockStartDate;
            break;
        case UsagePeriod::Kind::sinceStart:
            if (!visit.blockStartDate) return std::nullopt;
            return CountingPeriod{*visit.blockStartDate, visit.blockNow};
    }
    if (!start) return std::nullopt;
    return CountingPeriod{*start, run.now};
}

std::optional<CountingPeriod> blockPeriod(const EngineRun& run, const BlockVisit& visit, bool continuous) {
    if (continuous) {
        auto start = notBeforeBlockStart(visit, startOfToday(run));
        if (!start) return std::nullopt;
        return CountingPeriod{*start, run.now};
    }
    if (!visit.scheduleWindowStart || !visit.scheduleWindowEnd) return std::nullopt;
    return CountingPeriod{*visit.scheduleWindowStart, *visit.scheduleWindowEnd};
}

}  // namespace stillmoor::engine
