/*
 * Tests budgetPeriodStart and blockCountingPeriod. The first chooses when a usage budget's window
 * starts, from a period rule, now, the block's start and the current schedule entry's start. The
 * second chooses a block's counting window from whether the block is continuous and that same
 * context. Both take a context braced as now, block start, entry start and entry end. A missing
 * start, or a time the calendar cannot place, gives no period instead of a date.
 */
#include "shared/budget_period.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;
using Kind = UsagePeriod::Kind;

// The helper fills UsagePeriod in field order with zero defaults, so each case sets only the
// fields its kind reads.
UsagePeriod period(Kind kind, std::int64_t rollingMinutes = 0, std::int64_t firstWeekday = 0, std::int64_t hour = 0,
                   std::int64_t minute = 0) {
    return UsagePeriod{kind, rollingMinutes, firstWeekday, hour, minute};
}

// A day starts at the latest reset time at or before now. At noon, an 18:00 reset gives the
// previous day's 18:00. That start is raised to a later block start. A week starts at the latest
// weekday-and-hour at or before now, and a start exactly at now counts. Weekday 7 is Sunday, and
// 17 gives Wednesday 4 March. A month starts at midnight on the 1st. A rolling period is now minus
// its minutes, raised to the block start, but inside an entry it is the entry's start. Schedule
// uses the entry or the block start, and sinceStart always uses the block start.
TEST(BudgetPeriod, EachPeriodStartsWhereItsRuleSays) {
    struct Case {
        std::string what;
        UsagePeriod period;
        Date now;
        std::optional<Date> blockStart;
        std::optional<Date> scheduleStart;
        std::optional<Date> expected;
    };
    // 3 March 2026 is a Tuesday.
    const Date longAgo = localTime(2026, 1, 1, 0, 0);
    // Noon on a Tuesday, so day resets on either side of noon and weekdays on either side of
    // Tuesday each pick a different start.
    const Date tuesdayNoon = localTime(2026, 3, 3, 12, 0);
    const std::vector<Case> cases = {
        {"day from its reset time",
         period(Kind::day, 0, 0, 6, 30),
         tuesdayNoon,
         longAgo,
         {},
         localTime(2026, 3, 3, 6, 30)},
        {"day before its reset time from yesterday",
         period(Kind::day, 0, 0, 18, 0),
         tuesdayNoon,
         longAgo,
         {},
         localTime(2026, 3, 2, 18, 0)},
        {"day of a block started later",
         period(Kind::day, 0, 0, 6, 0),
         tuesdayNoon,
         localTime(2026, 3, 3, 9, 0),
         {},
         localTime(2026, 3, 3, 9, 0)},
        {"week from Monday", period(Kind::week, 0, 1, 0, 0), tuesdayNoon, longAgo, {}, localTime(2026, 3, 2, 0, 0)},
        {"week on its day before its hour",
         period(Kind::week, 0, 2, 13, 0),
         tuesdayNoon,
         longAgo,
         {},
         localTime(2026, 2, 24, 13, 0)},
        {"week on its day at its very start", period(Kind::week, 0, 2, 12, 0), tuesdayNoon, longAgo, {}, tuesdayNoon},
        {"weekday 7 is Sunday", period(Kind::week, 0, 7, 0, 0), tuesdayNoon, longAgo, {}, localTime(2026, 3, 1, 0, 0)},
        {"weekday beyond 13 moves the start forward",
         period(Kind::week, 0, 17, 0, 0),
         tuesdayNoon,
         longAgo,
         {},
         localTime(2026, 3, 4, 0, 0)},
        {"month ignores day and time",
         period(Kind::month, 0, 5, 8, 30),
         tuesdayNoon,
         longAgo,
         {},
         localTime(2026, 3, 1, 0, 0)},
        {"last 90 minutes", period(Kind::rolling, 90), tuesdayNoon, longAgo, {}, localTime(2026, 3, 3, 10, 30)},
        {"last 90 minutes of a block started within them",
         period(Kind::rolling, 90),
         tuesdayNoon,
         localTime(2026, 3, 3, 11, 0),
         {},
         localTime(2026, 3, 3, 11, 0)},
        {"last 90 minutes inside an entry, whatever the block's start", period(Kind::rolling, 90), tuesdayNoon,
         localTime(2026, 3, 3, 11, 30), localTime(2026, 3, 3, 11, 0), localTime(2026, 3, 3, 11, 0)},
        {"the schedule entry, not raised to the block's start", period(Kind::schedule), tuesdayNoon,
         localTime(2026, 3, 3, 11, 30), localTime(2026, 3, 3, 11, 0), localTime(2026, 3, 3, 11, 0)},
        {"the schedule period outside an entry is since the start",
         period(Kind::schedule),
         tuesdayNoon,
         longAgo,
         {},
         longAgo},
        {"since the start", period(Kind::sinceStart), tuesdayNoon, longAgo, localTime(2026, 3, 3, 11, 0), longAgo},
        {"no readable start, no day period", period(Kind::day), tuesdayNoon, {}, {}, {}},
        {"no readable start, no rolling period outside an entry", period(Kind::rolling, 90), tuesdayNoon, {}, {}, {}},
        {"a week hour the calendar cannot place",
         period(Kind::week, 0, 1, 4'000'000'000'000, 0),
         tuesdayNoon,
         longAgo,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(budgetPeriodStart(c.period, {c.now, c.blockStart, c.scheduleStart, {}}), c.expected);
    }
}

// A continuous block counts from today's midnight, or from its own start if that is later, up to
// now. Without a start it has no period. A scheduled block counts over its entry's start and end,
// and without an entry it has no period.
TEST(BudgetPeriod, ABlockCountsTodaySinceItsStartOrItsScheduleEntry) {
    const Date now = localTime(2026, 3, 3, 12, 0);
    const Date entryStart = localTime(2026, 3, 3, 10, 0);
    const Date entryEnd = localTime(2026, 3, 3, 16, 0);
    auto continuous = [&](std::optional<Date> blockStart) {
        return blockCountingPeriod(true, {now, blockStart, entryStart, entryEnd});
    };
    auto fromMidnight = continuous(localTime(2026, 2, 1, 8, 0));
    ASSERT_TRUE(fromMidnight);
    EXPECT_EQ(fromMidnight->start, localTime(2026, 3, 3, 0, 0));
    EXPECT_EQ(fromMidnight->end, now);
    EXPECT_EQ(continuous(localTime(2026, 3, 3, 9, 15))->start, localTime(2026, 3, 3, 9, 15));
    EXPECT_FALSE(continuous(std::nullopt));

    auto entry = blockCountingPeriod(false, {now, localTime(2026, 2, 1, 8, 0), entryStart, entryEnd});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->start, entryStart);
    EXPECT_EQ(entry->end, entryEnd);
    EXPECT_FALSE(blockCountingPeriod(false, {now, localTime(2026, 2, 1, 8, 0), {}, {}}));
}

}  // namespace
}  // namespace stillmoor::shared
