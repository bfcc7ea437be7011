/*
 * Checks placeTodaysEntry, which places a schedule entry's "weekday,hour,minute" start and end
 * texts at today's clock times, and scheduleLockStart, which moves a start by a lead in minutes.
 * Only the start's weekday is compared with today, and an end of 0:00 becomes the coming midnight.
 * A second test reruns the shared daylight-saving cases, each under the time zone a ScopedTimeZone
 * sets for that iteration.
 */
#include "shared/schedule_entry_times.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "tests/shared/daylight_saving_schedules.h"
#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;
using testing::scheduleEntry;

TEST(ScheduleEntryTimes, OnlyAnEntryStartingTodayIsPlacedAtItsClockTimesToday) {
    struct Case {
        const char* what;
        std::string start, end;
        std::optional<ScheduleSpan> span;
    };
    // Tuesday 3 March 2026.
    const Date noon = localTime(2026, 3, 3, 12, 0);
    // Every expected time is on 3 March, so an end earlier than its start stays on the same day
    // and is not moved forward.
    const auto today = [](int hour, int minute) { return localTime(2026, 3, 3, hour, minute); };
    // The next day's 0:00, so an end of 0:00 closes today rather than opening it.
    const Date midnight = localTime(2026, 3, 4, 0, 0);
    // Starts of "2,..." are placed, so weekday 2 is Tuesday here, and "3,9,0" falls on another day
    // and gives nothing. "2,9" has no minute and is refused.
    const std::vector<Case> cases = {
        {"within the day", "2,9,0", "2,17,30", ScheduleSpan{today(9, 0), today(17, 30)}},
        {"to the coming midnight", "2,20,0", "3,0,0", ScheduleSpan{today(20, 0), midnight}},
        {"any end weekday of 0:00 is the coming midnight", "2,20,0", "6,0,0", ScheduleSpan{today(20, 0), midnight}},
        {"the end's weekday is not read", "2,9,0", "4,17,0", ScheduleSpan{today(9, 0), today(17, 0)}},
        {"over midnight ends before it starts", "2,22,0", "3,2,0", ScheduleSpan{today(22, 0), today(2, 0)}},
        {"another day", "3,9,0", "3,17,0", std::nullopt},
        {"unreadable", "2,9", "2,17,0", std::nullopt},
    };
    // The presence check comes first, so a mismatch stops the test before a missing span is
    // dereferenced. continue skips the comparison where both agree there is none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto span = placeTodaysEntry(scheduleEntry("a", c.start, c.end), noon);
        ASSERT_EQ(span.has_value(), c.span.has_value());
        if (!span) continue;
        EXPECT_EQ(span->start, c.span->start);
        EXPECT_EQ(span->end, c.span->end);
    }
}

TEST(ScheduleEntryTimes, TodaysEntriesKeepTheirClockTimesOnDaylightSavingDaysInFourZones) {
    for (const auto& c : testing::daylightSavingScheduleCases()) {
        platform::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
        // An instant counts as inside when any one of the day's entries, placed for it, contains
        // it, and the case gives the expected answer for all its entries together.
        const Date now = c.instant();
        bool inEntry = false;
        for (const auto& entry : c.entries) {
            auto span = placeTodaysEntry(entry, now);
            inEntry = inEntry || (span && span->contains(now));
        }
        EXPECT_EQ(inEntry, c.inEntry);
    }
}

TEST(ScheduleEntryTimes, ALockLeadMovesTheStartByElapsedMinutes) {
    const Date start = localTime(2026, 3, 3, 9, 0);
    // A lead of 15 minutes moves the start 900 seconds earlier, and a negative lead moves it
    // later.
    EXPECT_EQ(scheduleLockStart(start, 15), start.plusSeconds(-900));
    EXPECT_EQ(scheduleLockStart(start, -15), start.plusSeconds(900));
    EXPECT_EQ(scheduleLockStart(start, 0), start);
    // The smallest int64 lead leaves the start unchanged: neither its negation nor its value times
    // 60 fits in 64 bits.
    EXPECT_EQ(scheduleLockStart(start, std::numeric_limits<std::int64_t>::min()), start);
}

}  // namespace
}  // namespace stillmoor::shared
