#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/date.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine {

// A schedule entry placed in time for one run.
struct PlacedEntry {
    Date start;
    Date end;
    // The end as first placed in the current week, before the moves to a later week: the minute
    // at which this week's occurrence (or, for an end of 0,0,0, last week's) ended.
    Date placedEnd;

    // start <= t < end.
    bool contains(Date t) const { return start <= t && t < end; }
};

// The week (Sunday 00:00 local time) that holds one run's now, and the placement of weekly
// entries in it. Each entry lies in this week unless both its ends have passed, in which case it
// lies a week later. An end of 0,0,0 stands for midnight after Saturday. An entry whose end falls
// before its start (one crossing from Saturday into Sunday) is placed as written and so never
// contains now.
class WeekPlacement {
public:
    WeekPlacement() = default;
    explicit WeekPlacement(Date now);

    // Absent when the calendar cannot form the week or the entry's dates. `leadMinutes` moves the
    // start earlier (a negative lead later); the end keeps its place.
    std::optional<PlacedEntry> place(const ScheduleTime& start, const ScheduleTime& end, std::int64_t leadMinutes);

private:
    std::optional<Date> dayOfWeek(std::int64_t day);
    std::optional<Date> placeTime(const ScheduleTime& time, std::int64_t leadMinutes);

    Date now_;
    std::optional<Date> weekStart_;
    // Midnight of each weekday, computed once per run: most entries fall on the same few days.
    std::array<std::optional<Date>, 7> midnights_;
};

}  // namespace stillmoor::engine
