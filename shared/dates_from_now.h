#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/clock.h"
#include "platform/date.h"

// Dates chosen relative to the current instant, which each call reads once from `clock`.
// Weekdays are indexed 0 Sunday ... 6 Saturday, as weekdayIndex; times are local (TZ).
namespace stillmoor::shared {

// The earliest instant on `weekday` at hour:minute:00 that is not before now: today's time still
// counts when it equals now exactly, and once now has passed it by any fraction the answer is a
// week later. Now itself when the calendar cannot form today's hour:minute.
Date nextWeekdayTime(const platform::Clock& clock, std::int64_t weekday, std::int64_t hour, std::int64_t minute);

// The latest instant on `weekday` at hour:minute:00 that is not after now (mirror of
// nextWeekdayTime, same fallback).
Date previousWeekdayTime(const platform::Clock& clock, std::int64_t weekday, std::int64_t hour, std::int64_t minute);

// The earliest date strictly after now; the first of equal dates. Absent when none is.
std::optional<Date> earliestFutureDate(const platform::Clock& clock, std::span<const Date> dates);

// The latest date not after the start of the current local minute; the first of equal dates.
// Absent when none is.
std::optional<Date> latestPastDate(const platform::Clock& clock, std::span<const Date> dates);

}  // namespace stillmoor::shared
