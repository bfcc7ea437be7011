#include "app/engine/schedule_placement.h"

#include "shared/date_helpers.h"

namespace stillmoor::engine {

// Turns weekly (day, hour, minute) times into dates for one run, counting from the week start
// before now. Each entry moves a week ahead once both of its ends have passed. Without a week
// start, every placement is absent.
WeekPlacement::WeekPlacement(Date now) : now_(now) {
    if (auto midnight = dateAtTime(now, 0, 0)) {
        // Goes back weekdayIndex days from today's midnight: a Wednesday with index 3 goes back
        // three days.
        weekStart_ = tryDateAdding(*midnight, -weekdayIndex(now), CalendarUnit::day);
    }
}

std::optional<Date> WeekPlacement::dayOfWeek(std::int64_t day) {
    if (!weekStart_) return std::nullopt;
    // Days outside 0–6 are computed on every call and never cached.
    if (day < 0 || day >= static_cast<std::int64_t>(midnights_.size())) {
        return tryDateAdding(*weekStart_, day, CalendarUnit::day);
    }
    auto& midnight = midnights_[static_cast<std::size_t>(day)];
    if (!midnight) midnight = tryDateAdding(*weekStart_, day, CalendarUnit::day);
    return midnight;
}

std::optional<Date> WeekPlacement::placeTime(const ScheduleTime& time, std::int64_t leadMinutes) {
    std::int64_t minutes = 0;
    // The lead comes off the minute before anything is added, so the minute may fall below zero.
    // Minute 0 with lead 30 gives half an hour before the hour. Overflow gives absent.
    if (__builtin_sub_overflow(time.minute, leadMinutes, &minutes)) return std::nullopt;
    auto date = dayOfWeek(time.day);
    if (date) date = tryDateAdding(*date, time.hour, CalendarUnit::hour);
    if (date) date = tryDateAdding(*date, minutes, CalendarUnit::minute);
    return date;
}

std::optional<PlacedEntry> WeekPlacement::place(const ScheduleTime& start, const ScheduleTime& end,
                                                std::int64_t leadMinutes) {
    auto startDate = placeTime(start, leadMinutes);
    auto endDate = placeTime(end, 0);
    if (!startDate || !endDate) return std::nullopt;
    // placedEnd is fixed here, before either move.
    PlacedEntry entry{*startDate, *endDate, *endDate};
    // A 0,0,0 end falls on the week start's midnight; seven days on gives the midnight after
    // Saturday.
    if (end.isEndOfWeek()) {
        auto nextWeek = tryDateAdding(entry.end, 7, CalendarUnit::day);
        if (!nextWeek) return std::nullopt;
        entry.end = *nextWeek;
    }
    // Both must have passed strictly. Monday 9–10 seen on Tuesday lands on next Monday; seen at
    // 9:30 it stays.
    if (now_ > entry.start && now_ > entry.end) {
        auto start7 = tryDateAdding(entry.start, 7, CalendarUnit::day);
        auto end7 = tryDateAdding(entry.end, 7, CalendarUnit::day);
        if (!start7 || !end7) return std::nullopt;
        entry.start = *start7;
        entry.end = *end7;
    }
    return entry;
}

}  // namespace stillmoor::engine
