/*
 * Checks pomodoroPhase, which places a minute within repeating cycles of work and then break.
 * Cycles are counted from the period start, or from a restart that comes after it. The phase says
 * whether this is a break, whether a break or work begins this minute, and how many minutes are
 * left in the current part. Rules it cannot work out give nothing.
 */
#include "shared/pomodoro_phase.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shared/local_time.h"

namespace stillmoor::shared {
namespace {

using testing::localTime;

TEST(PomodoroPhase, WorkThenBreakInEveryCycle) {
    struct Case {
        const char* what;
        PomodoroRule rule;
        // In "second cycle", minute 42 of a 30-minute cycle is minute 12 of the 25 work minutes,
        // so 13 minutes remain.
        int minutesIn;                 // from the period's start to the current minute
        // With a restart at minute 3, minute 30 is 27 minutes in, which is break minute 2 of 5,
        // leaving 3. A restart at 27 seen from minute 0 is expected to give that same phase.
        std::optional<int> restartAt;  // `pomodoroTime`, minutes after the period's start
        std::optional<PomodoroPhase> phase;
    };
    const std::vector<Case> cases = {
        {"first minute of work", {25, 5}, 0, {}, PomodoroPhase{false, false, true, 25}},
        {"last minute of work", {25, 5}, 24, {}, PomodoroPhase{false, false, false, 1}},
        {"first minute of the break", {25, 5}, 25, {}, PomodoroPhase{true, true, false, 5}},
        {"last minute of the break", {25, 5}, 29, {}, PomodoroPhase{true, false, false, 1}},
        {"second cycle", {25, 5}, 42, {}, PomodoroPhase{false, false, false, 13}},
        {"from a later restart", {25, 5}, 30, 3, PomodoroPhase{true, false, false, 3}},
        {"a restart before the period counts from the period", {25, 5}, 25, -10, PomodoroPhase{true, true, false, 5}},
        {"a restart ahead counts backwards", {25, 5}, 0, 27, PomodoroPhase{true, false, false, 3}},
        {"no work: a break from the first minute", {0, 5}, 5, {}, PomodoroPhase{true, true, false, 5}},
        {"no break: always work", {25, 0}, 25, {}, PomodoroPhase{false, false, true, 25}},
        // Rules that cannot be worked out keep the block enforced.
        {"no minutes at all", {0, 0}, 3, {}, std::nullopt},
        {"a negative break", {25, -30}, 12, {}, std::nullopt},
        {"a negative work period", {-5, 30}, 12, {}, std::nullopt},
        {"a cycle beyond 64 bits", {INT64_MAX, 1}, 12, {}, std::nullopt},
    };
    // localTime reads the current zone, and every moment is a whole number of minutes after 9:00.
    const Date periodStart = localTime(2026, 3, 3, 9, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Date> restart;
        // Restart minutes become a Date 60 seconds per minute after the period start.
        if (c.restartAt) restart = periodStart.plusSeconds(60.0 * *c.restartAt);
        auto phase = pomodoroPhase(c.rule, periodStart, restart, periodStart.plusSeconds(60.0 * c.minutesIn));
        ASSERT_EQ(phase.has_value(), c.phase.has_value());
        if (!phase) continue;
        EXPECT_EQ(phase->onBreak, c.phase->onBreak);
        EXPECT_EQ(phase->breakBegins, c.phase->breakBegins);
        EXPECT_EQ(phase->workBegins, c.phase->workBegins);
        EXPECT_EQ(phase->minutesLeft, c.phase->minutesLeft);
    }
}

}  // namespace
}  // namespace stillmoor::shared
