#pragma once

#include <cstdint>
#include <optional>

#include "platform/date.h"
#include "shared/settings.h"

// Times of schedule entries that the agent and the relays compute alike.
namespace stillmoor::shared {

// From `start` (included) to `end` (excluded).
struct ScheduleSpan {
    Date start;
    Date end;

    bool contains(Date t) const { return start <= t && t < end; }
};

// A schedule entry as the browser relays and the break operations read it. Only an entry whose
// start's weekday is today's counts; it is placed on the calendar day of `now`: the start at its
// hour and minute, the end at its hour and minute of the same day, or the coming midnight for an
// end of 0:00. The end's weekday is not read, so an end before the start never contains a time.
// Absent on other days, for times that do not read and for dates the calendar cannot form.
std::optional<ScheduleSpan> placeTodaysEntry(const Schedule& entry, Date now);

// Where a schedule lock with a lead of `leadMinutes` begins for an entry starting at `entryStart`:
// that many minutes earlier (later for a negative lead). A lead whose negation does not fit 64 bits
// counts as none.
Date scheduleLockStart(Date entryStart, std::int64_t leadMinutes);

}  // namespace stillmoor::shared
