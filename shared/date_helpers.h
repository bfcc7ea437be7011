#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/date.h"

// Calendar arithmetic and comparisons of instants, in the Gregorian calendar of the current time
// zone (TZ), set up afresh on every call. Shared by the agent and the relays so that both compute
// the same dates.
namespace stillmoor::shared {

// 0 Sunday, 1 Monday ... 6 Saturday, of the local calendar day of `date`; independent of any
// first-day-of-week setting. Always 0...6: an instant the calendar cannot place (beyond about
// 300,000 years, or not finite) takes its weekday from whole GMT days since 1970 instead.
int weekdayIndex(Date date);

// `date` moved by `count` units (back when negative). Day, month and year keep the local clock time
// (one day across a daylight-saving change lasts 23 or 25 hours); hour and smaller add exact seconds.
// Absent when the result lies outside what the calendar represents.
std::optional<Date> tryDateAdding(Date date, std::int64_t count, CalendarUnit unit);

// As tryDateAdding, for callers that need a date in every case: a result the calendar cannot
// represent is clamped to the farthest date it handles (about 250,000 years away) in the direction
// of `count`, so a far-future end stays in the future instead of collapsing to `date`.
Date dateAdding(Date date, std::int64_t count, CalendarUnit unit);

// dateAdding by days.
Date addingDays(Date date, std::int64_t days);

// Exactly 60 * `minutes` seconds later; keeps the seconds and fractions of `date`.
// `alsoZeroSeconds` adds zero seconds as well and so never changes the result.
Date addingMinutes(Date date, std::int64_t minutes, bool alsoZeroSeconds = false);

// dateAdding by exact seconds.
Date dateAddingSeconds(Date date, std::int64_t seconds);

// The first instant at or after `date` at which the local clock shows a whole minute: `date` itself
// when it is on one. A dateStamp written of it holds `date` whole.
Date wholeMinuteAtOrAfter(Date date);

// hour:minute:00 local time on the calendar day of `date`; out-of-range hours and minutes carry
// over into the next units. Absent when the calendar cannot form that instant.
std::optional<Date> dateAtTime(Date date, std::int64_t hour, std::int64_t minute);
// The same on the calendar day `days` after that of `date` (before it when negative). The clock
// time is placed on that day itself, so a daylight-saving change between the two days moves
// nothing; a time the change skips or repeats resolves as the local calendar does.
std::optional<Date> dateAtTimeOnDay(Date date, std::int64_t days, std::int64_t hour, std::int64_t minute);

// Whole minutes from `from` to `to`, truncated toward zero; negative when `to` is earlier.
// A difference that is not a number gives 0; one beyond the 64-bit range saturates.
std::int64_t minutesBetween(Date to, Date from);
// Whole seconds from `from` to `to`, in the same way.
std::int64_t secondsBetween(Date to, Date from);

// a <= b.
bool isNotAfter(Date a, Date b);
// a >= b.
bool isNotBefore(Date a, Date b);

// The list holds the very same instant, fractions of a second included.
bool containsDate(std::span<const Date> dates, Date date);

}  // namespace stillmoor::shared
