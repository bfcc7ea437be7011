#pragma once

#include <cstdint>
#include <optional>

#include "platform/date.h"
#include "shared/block_text_stamps.h"

// Weekly schedule entries placed in time the way the block engine places them.
namespace stillmoor::shared {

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

// The week (from Sunday, local time) that holds one run's now, and the placement of weekly
// entries in it. Each entry time lies at its own day's local clock time, so a daylight-saving
// change earlier in the week moves nothing. Each entry lies in this week unless both its ends have
// passed, in which case it lies a week later. An end of 0,0,0 stands for midnight after Saturday.
// An entry whose end falls before its start (one crossing from Saturday into Sunday) is placed as
// written and so never contains now.
class WeekPlacement {
public:
    WeekPlacement() = default;
    explicit WeekPlacement(Date now);

    // Absent when the calendar cannot form the week or the entry's dates. `leadMinutes` moves the
    // start earlier (a negative lead later); the end keeps its place.
    std::optional<PlacedEntry> place(const ScheduleTime& start, const ScheduleTime& end,
                                     std::int64_t leadMinutes) const;

private:
    // The time in the week `weeks` after the current one.
    std::optional<Date> placeTime(const ScheduleTime& time, std::int64_t weeks) const;

    Date now_;
    // The week's Sunday as local calendar fields; absent when the calendar cannot place now.
    struct Day {
        std::int64_t year = 0;
        std::int64_t month = 0;
        std::int64_t day = 0;  // may lie before the 1st: the calendar carries it into the month before
    };
    std::optional<Day> sunday_;
};

}  // namespace stillmoor::shared
