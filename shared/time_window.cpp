/*
 * Reads a window text and finds, for an instant, the window around it or the next to start.
 * evaluateTimeWindow splits the text on '@', reads both times with readWindowTime, anchors them to
 * today and shifts them to each listed weekday. isLockedByWindow turns the result into a lock
 * according to the mode field.
 */
#include "shared/time_window.h"

#include <cstdint>
#include <vector>

#include "shared/block_text.h"
#include "shared/date_helpers.h"

namespace stillmoor::shared {
std::optional<WindowTime> readWindowTime(std::string_view text) {
    auto parts = splitBlockText(text);
    if (parts.size() != 2) return std::nullopt;
    auto hour = parseBlockInteger(parts[0]);
    auto minute = parseBlockInteger(parts[1]);
    if (!hour || !minute) return std::nullopt;
    return WindowTime{*hour, *minute};
}

std::optional<TimeWindow> evaluateTimeWindow(Date t, std::string_view windowSpec) {
    auto fields = splitBlockText(windowSpec, '@');
    if (fields.size() < 3) return std::nullopt;
    auto startTime = readWindowTime(fields[1]);
    auto endTime = readWindowTime(fields[2]);
    if (!startTime || !endTime) return std::nullopt;
    // An empty field lists no day, so the loop finds nothing and the result is absent.
    std::string_view weekdays = fields.size() >= 4 ? fields[3] : "0123456";
    for (char c : weekdays) {
        if (c < '0' || c > '9') return std::nullopt;
    }

    auto todayStart = dateAtTime(t, startTime->hour, startTime->minute);
    auto todayEnd = dateAtTime(t, endTime->hour, endTime->minute);
    if (!todayStart || !todayEnd) return std::nullopt;
    const int today = weekdayIndex(t);
    // Equal or reversed times make a window that ends on the following day.
    const bool pastMidnight = !(*todayStart < *todayEnd);

    std::optional<TimeWindow> coming;
    for (char c : weekdays) {
        const int digit = c - '0';
        // On a Wednesday (3), digit 1 gives -2, which becomes 5 days ahead unless it is
        // yesterday's overnight window still open.
        std::int64_t days = digit - today;
        // Yesterday's window that runs past midnight may still be open this morning (on a Sunday
        // yesterday is digit 6); once it has closed, the same weekday's next window counts.
        const bool yesterday = digit <= 6 && (digit + 1) % 7 == today;
        if (yesterday && pastMidnight && t < *todayEnd)
            days = -1;
        else if (days < 0)
            days += 7;
        TimeWindow window{addingDays(*todayStart, days), addingDays(*todayEnd, days)};
        if (!(window.start < window.end)) window.end = addingDays(window.end, 1);
        // Today's window that has already closed gives way to next week's: at 18:00 with 9,0@17,0
        // it moves seven days on.
        if (days == 0 && !(t < window.end)) {
            window.start = addingDays(window.start, 7);
            window.end = addingDays(window.end, 7);
        }
        if (window.contains(t)) return window;
        if (t < window.start && (!coming || window.start < coming->start)) coming = window;
    }
    return coming;
}

bool isLockedByWindow(Date t, std::string_view windowSpec) {
    auto window = evaluateTimeWindow(t, windowSpec);
    if (!window) return false;
    bool inside = window->contains(t);
    return windowSpec.substr(0, windowSpec.find('@')) == "lock" ? inside : !inside;
}

}  // namespace stillmoor::shared
