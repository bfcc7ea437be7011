#include "shared/schedule_entry_times.h"

#include <limits>

#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"

namespace stillmoor::shared {

std::optional<ScheduleSpan> placeTodaysEntry(const Schedule& entry, Date now) {
    auto start = readScheduleTime(entry.startTime);
    auto end = readScheduleTime(entry.endTime);
    if (!start || !end || start->day != weekdayIndex(now)) return std::nullopt;
    const bool endsAtMidnight = end->hour == 0 && end->minute == 0;
    auto startDate = dateAtTime(now, start->hour, start->minute);
    // Midnight is placed on tomorrow's own day, not a day after today's 00:00: where the change
    // skips today's midnight, that would end an hour late.
    auto endDate = endsAtMidnight ? dateAtTimeOnDay(now, 1, 0, 0) : dateAtTime(now, end->hour, end->minute);
    if (!startDate || !endDate) return std::nullopt;
    return ScheduleSpan{*startDate, *endDate};
}

Date scheduleLockStart(Date entryStart, std::int64_t leadMinutes) {
    if (leadMinutes == std::numeric_limits<std::int64_t>::min()) return entryStart;
    return addingMinutes(entryStart, -leadMinutes);
}

}  // namespace stillmoor::shared
