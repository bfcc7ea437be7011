#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/date.h"

// A block's weekly time window, written "mode@startHour,startMinute@endHour,endMinute[@weekdays]":
// mode "lock" locks the block inside the window, any other word outside it; an end not after the
// start runs past midnight (equal times make 24 hours); weekdays is a run of digits, 0 Sunday ...
// 6 Saturday, on which a window starts ("135"), all days when the field is missing, no day when it
// is empty. Fields after the fourth are ignored. Times are local (TZ).
namespace stillmoor::shared {

struct TimeWindow {
    Date start;
    Date end;

    // start <= t < end.
    bool contains(Date t) const { return start <= t && t < end; }

    bool operator==(const TimeWindow&) const = default;
};

// A start or end of a window text, "9,30": exactly an hour and a minute, each a decimal integer.
struct WindowTime {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
};
std::optional<WindowTime> readWindowTime(std::string_view text);

// The window that contains `t`, else the one starting soonest after `t` (the first listed on equal
// starts), else absent. A window from yesterday that runs past midnight counts while still open
// (on a Sunday morning, Saturday's). A digit above 6 is not rejected: its distance to today's weekday is used
// unchanged (on a Sunday "7" means seven days later). Text outside the format (fewer than three
// fields, a time without exactly an hour and a minute, a number that is not a decimal integer, a
// weekday that is not a digit) and times the calendar cannot form give no window.
std::optional<TimeWindow> evaluateTimeWindow(Date t, std::string_view windowSpec);

// Whether the window locks its block at `t`: with mode "lock" while `t` is inside the window found,
// with any other mode while the window found is still to come; never when no window is found.
bool isLockedByWindow(Date t, std::string_view windowSpec);

}  // namespace stillmoor::shared
