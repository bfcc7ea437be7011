#include "shared/time_window.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "tests/shared/local_time.h"

namespace stillmoor::shared {

void PrintTo(const TimeWindow& window, std::ostream* out) {
    PrintTo(window.start, out);
    *out << " to ";
    PrintTo(window.end, out);
}

namespace {

using platform::ScopedTimeZone;
using testing::localTime;

// Local clock times in the week of Monday 9 February 2026, far from any daylight-saving change.
struct At {
    int day, hour, minute;
    Date date() const { return localTime(2026, 2, day, hour, minute); }
};
constexpr int kSun = 8, kMon = 9, kTue = 10, kWed = 11, kFri = 13, kSat = 14, kNextSun = 15;

struct WindowCase {
    const char* spec;
    At t;
    std::optional<std::pair<At, At>> window;
    bool locked;
};

class TimeWindowInZone : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeWindowInZone, FindsTheContainingOrNextWindow) {
    ScopedTimeZone zone(GetParam());
    const WindowCase cases[] = {
        // Past midnight: yesterday's window still runs early in the morning.
        {"lock@22,0@6,0", {kTue, 3, 0}, std::pair{At{kMon, 22, 0}, At{kTue, 6, 0}}, true},
        {"lock@22,0@6,0", {kTue, 7, 0}, std::pair{At{kTue, 22, 0}, At{kWed, 6, 0}}, false},
        {"unlock@22,0@6,0", {kTue, 7, 0}, std::pair{At{kTue, 22, 0}, At{kWed, 6, 0}}, true},
        // On a Sunday morning yesterday's window is Saturday's.
        {"lock@22,0@6,0", {kSun, 3, 0}, std::pair{At{kSun - 1, 22, 0}, At{kSun, 6, 0}}, true},
        {"lock@22,0@6,0@6", {kSun, 3, 0}, std::pair{At{kSun - 1, 22, 0}, At{kSun, 6, 0}}, true},
        {"lock@22,0@6,0@6", {kSun, 6, 0}, std::pair{At{kSat, 22, 0}, At{kNextSun, 6, 0}}, false},
        {"free@22,0@6,0@1", {kTue, 6, 0}, std::pair{At{kMon + 7, 22, 0}, At{kTue + 7, 6, 0}}, true},
        // The end is exclusive.
        {"lock@9,0@17,0", {kTue, 17, 0}, std::pair{At{kWed, 9, 0}, At{kWed, 17, 0}}, false},
        {"lock@9,0@17,0", {kTue, 16, 59}, std::pair{At{kTue, 9, 0}, At{kTue, 17, 0}}, true},
        {"open@9,0@17,0", {kTue, 16, 59}, std::pair{At{kTue, 9, 0}, At{kTue, 17, 0}}, false},
        // Equal times: 24 hours from 09:00.
        {"lock@9,0@9,0", {kTue, 8, 0}, std::pair{At{kMon, 9, 0}, At{kTue, 9, 0}}, true},
        {"lock@9,0@9,0", {kTue, 9, 0}, std::pair{At{kTue, 9, 0}, At{kWed, 9, 0}}, true},
        // Chosen weekdays: the soonest coming start.
        {"lock@9,0@17,0@6", {kSun, 12, 0}, std::pair{At{kSat, 9, 0}, At{kSat, 17, 0}}, false},
        {"free@9,0@17,0@6", {kSun, 12, 0}, std::pair{At{kSat, 9, 0}, At{kSat, 17, 0}}, true},
        {"lock@9,0@17,0@531", {kTue, 12, 0}, std::pair{At{kWed, 9, 0}, At{kWed, 17, 0}}, false},
        {"lock@9,0@17,0@2@ignored", {kTue, 12, 0}, std::pair{At{kTue, 9, 0}, At{kTue, 17, 0}}, true},
        // A digit above 6 keeps its distance to today: on a Sunday 7 is a week later, not today.
        {"lock@9,0@17,0@7", {kSun, 8, 0}, std::pair{At{kNextSun, 9, 0}, At{kNextSun, 17, 0}}, false},
        {"lock@9,0@17,0@0", {kSun, 8, 0}, std::pair{At{kSun, 9, 0}, At{kSun, 17, 0}}, false},
        {"lock@9,0@17,0@9", {kSun, 12, 0}, std::pair{At{kSun + 9, 9, 0}, At{kSun + 9, 17, 0}}, false},
        // No weekday at all: never a window, never locked.
        {"lock@9,0@17,0@", {kTue, 12, 0}, std::nullopt, false},
        {"unlock@9,0@17,0@", {kTue, 12, 0}, std::nullopt, false},
        // Out-of-range clock times carry over as the calendar does.
        {"lock@8,60@17,0@5", {kFri, 8, 59}, std::pair{At{kFri, 9, 0}, At{kFri, 17, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " on day " + std::to_string(c.t.day) + " at " + std::to_string(c.t.hour) +
                     ":" + std::to_string(c.t.minute));
        std::optional<TimeWindow> expected;
        if (c.window) expected = TimeWindow{c.window->first.date(), c.window->second.date()};
        EXPECT_EQ(evaluateTimeWindow(c.t.date(), c.spec), expected);
        EXPECT_EQ(isLockedByWindow(c.t.date(), c.spec), c.locked);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeWindowInZone, ::testing::Values("Europe/Berlin", "America/New_York", "Asia/Tokyo"));

TEST(TimeWindow, NightWindowOverADaylightSavingChangeKeepsItsClockTimes) {
    ScopedTimeZone zone("America/New_York");
    // Clocks go forward at 02:00 on Sunday 8 March 2026: that night's window lasts 7 hours.
    auto window = evaluateTimeWindow(localTime(2026, 3, 8, 3, 0), "lock@22,0@6,0");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->start, localTime(2026, 3, 7, 22, 0));
    EXPECT_EQ(window->end, localTime(2026, 3, 8, 6, 0));
    EXPECT_DOUBLE_EQ(window->end.secondsSince(window->start), 7 * 3600);
}

TEST(TimeWindow, TextOutsideTheFormatGivesNoWindowAndNoLock) {
    const Date t = localTime(2026, 2, 10, 12, 0);
    const char* malformed[] = {
        "",
        "lock",
        "lock@9,0",
        "lock@9@17,0",
        "lock@9,0@17",
        "lock@9,0@,0",
        "lock@9,0,0@17,0",
        "lock@9,x@17,0",
        "lock@ 9,0@17,0",
        "lock@9.5,0@17,0",
        "lock@99999999999999999999,0@17,0",
        "lock@9000000000000,0@17,0",
        "lock@9,0@17,0@1a",
        "lock@9,0@17,0@-1",
        "lock@9,0@17,0@ 1",
        "lock@9,0@17,0@\xef\xbc\x91",  // a full-width digit one
        "open@9,0@17,0@\xff",
    };
    for (const char* spec : malformed) {
        EXPECT_EQ(evaluateTimeWindow(t, spec), std::nullopt) << spec;
        EXPECT_FALSE(isLockedByWindow(t, spec)) << spec;
    }
}

}  // namespace
}  // namespace stillmoor::shared
