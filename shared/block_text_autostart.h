#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/date.h"

// autostartSpec, the text of a block's optional `autostart`.
namespace stillmoor::shared {

inline constexpr std::string_view kNoAutostart = "none";

enum class AutostartKind {
    none,      // absent, "none" and any text that matches nothing below
    dated,     // begins with "time,": once, at a date
    window,    // begins with "window,": at a time of day on chosen weekdays
    schedule,  // begins with "schedule": at the starts of the block's schedule entries
    login,     // begins with "login": at launch and when the login becomes active again
};

// Tested in the order dated, window, schedule, login.
AutostartKind autostartKind(std::optional<std::string_view> autostart);

// "time," year, month, day, hour, minute and the lock flag.
struct DatedAutostart {
    Date date;           // second 0
    bool locks = false;  // the lock flag is "true": the block counts as locked while the date is ahead
};
// Absent unless the text begins with "time," and its five date fields are integers forming a date.
// A text that ends after the minute has no lock flag, which counts as not "true".
std::optional<DatedAutostart> readDatedAutostart(std::string_view autostart);

// "window," hour, minute and weekday digits.
struct WindowAutostart {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::vector<int> weekdays;  // in the order written; none when the field is missing
};
// Absent unless the text begins with "window," and hour and minute are integers.
std::optional<WindowAutostart> readWindowAutostart(std::string_view autostart);

}  // namespace stillmoor::shared
