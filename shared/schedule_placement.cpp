#include "shared/schedule_placement.h"

#include "platform/local_calendar.h"
#include "shared/checked_arithmetic.h"
#include "shared/schedule_entry_times.h"

namespace stillmoor::shared {

WeekPlacement::WeekPlacement(Date now) : now_(now) {
    auto c = platform::local_calendar::components(now);
    if (c.weekday == 0) return;  // the calendar cannot place now
    sunday_ = Day{c.year, c.month, c.day - (c.weekday - 1)};
}

std::optional<Date> WeekPlacement::placeTime(const ScheduleTime& time, std::int64_t weeks) const {
    if (!sunday_) return std::nullopt;
    // The day's own clock time: hours added to its midnight as elapsed time would be an hour off
    // on the day of a daylight-saving change, and a skipped midnight would shift the whole week.
    auto day = checkedSum(sunday_->day, time.day);
    if (day) day = checkedSum(*day, 7 * weeks);
    if (!day) return std::nullopt;
    return platform::local_calendar::date(sunday_->year, sunday_->month, *day, time.hour, time.minute);
}

std::optional<PlacedEntry> WeekPlacement::place(const ScheduleTime& start, const ScheduleTime& end,
                                                std::int64_t leadMinutes) const {
    auto startDate = placeTime(start, 0);
    auto placedEnd = placeTime(end, 0);
    auto endDate = end.isEndOfWeek() ? placeTime(end, 1) : placedEnd;
    if (!startDate || !endDate || !placedEnd) return std::nullopt;
    PlacedEntry entry{scheduleLockStart(*startDate, leadMinutes), *endDate, *placedEnd};
    if (now_ > entry.start && now_ > entry.end) {
        auto nextStart = placeTime(start, 1);
        auto nextEnd = placeTime(end, end.isEndOfWeek() ? 2 : 1);
        if (!nextStart || !nextEnd) return std::nullopt;
        entry.start = scheduleLockStart(*nextStart, leadMinutes);
        entry.end = *nextEnd;
    }
    return entry;
}

}  // namespace stillmoor::shared
