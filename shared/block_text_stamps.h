#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"

// Local times written into block fields. Readers build the date through the local calendar (TZ
// decides the zone) with every component the text does not carry set to 0.
namespace stillmoor::shared {

// dateStamp: year, month, day, hour and minute, "2026,3,7,9,5". Further fields are ignored.
// Absent ("no date") for an empty text, fewer than five fields, a field that is not an integer,
// or components the calendar cannot turn into a date.
std::optional<Date> readDateStamp(std::string_view text);
// The stamp of the minute that holds `date`, in plain decimal.
std::string dateStampOf(Date date);

// Seconds stamp: a dateStamp followed by the second, "2026,3,7,9,5,30".
std::optional<Date> readSecondsStamp(std::string_view text);
std::string secondsStampOf(Date date);
// A cleared time inside a record.
inline constexpr std::string_view kClearedSecondsStamp = "0,0,0,0,0,0";

// The six stamp fields of a record starting at `first`. With `zeroForNonInteger` a field that is
// not an integer counts as 0 (records whose fields are "integer or 0"); otherwise it, like a
// missing field, gives no date.
std::optional<Date> secondsStampFromFields(const std::vector<std::string_view>& fields, std::size_t first,
                                           bool zeroForNonInteger);

// pauseStamp, the `paused` text: "false", or the seconds stamp of the pause's end.
inline constexpr std::string_view kNotPaused = "false";

struct PauseStamp {
    enum class Kind {
        notPaused,  // "false"
        running,    // a readable end; `end` and `endSecond` are set
        otherText,  // no "," at all: left as it is, no end
        malformed,  // has "," but is not six integers forming a date
    };
    Kind kind = Kind::notPaused;
    Date end;
    std::int64_t endSecond = 0;  // field 5 as written: the second the engine asks to run again at
};
PauseStamp readPauseStamp(std::string_view text);

// scheduleTime of a schedule entry: day of the week (0 Sunday), hour, minute; no range check.
struct ScheduleTime {
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    // An end of 0,0,0 stands for midnight after Saturday.
    bool isEndOfWeek() const { return day == 0 && hour == 0 && minute == 0; }
};
// Absent when one of the first three fields is missing or not an integer.
std::optional<ScheduleTime> readScheduleTime(std::string_view text);

}  // namespace stillmoor::shared
