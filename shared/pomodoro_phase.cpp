/*
 * Places the current minute in a work-then-break cycle: the elapsed minutes are taken modulo the
 * cycle length, and that position is compared with the work share, both as percentages of the
 * cycle.
 */
#include "shared/pomodoro_phase.h"

#include <cmath>
#include <limits>

#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"

namespace stillmoor::shared {

std::optional<PomodoroPhase> pomodoroPhase(const PomodoroRule& rule, Date periodStart,
                                           std::optional<Date> pomodoroStart, Date currentMinute) {
    if (rule.workMinutes < 0 || rule.breakMinutes < 0) return std::nullopt;
    auto cycle = checkedSum(rule.workMinutes, rule.breakMinutes);
    if (!cycle || *cycle == 0) return std::nullopt;
    const Date cycleStart = pomodoroStart && *pomodoroStart > periodStart ? *pomodoroStart : periodStart;
    std::int64_t elapsed = minutesBetween(currentMinute, cycleStart);
    // The minimum cannot be negated in 64 bits, so it is refused.
    if (elapsed == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    elapsed = elapsed < 0 ? -elapsed : elapsed;

    // Both percentages are formed the same way, so they are equal exactly in the first minute of
    // a break.
    const double cycleMinutes = static_cast<double>(*cycle);
    // Work 25 and break 5 give a cycle of 30 and a threshold of 83.33. At 55 elapsed minutes,
    // intoCycle is 25, the position equals the threshold, a break begins and 5 minutes are left.
    // At 70 minutes, intoCycle is 10: work, with 15 left.
    const double intoCycle = std::fmod(static_cast<double>(elapsed), cycleMinutes);
    const double position = intoCycle / cycleMinutes * 100;
    const double threshold = static_cast<double>(rule.workMinutes) / cycleMinutes * 100;
    const auto wholeMinutes = static_cast<std::int64_t>(intoCycle);

    PomodoroPhase phase;
    phase.onBreak = threshold <= position;
    phase.breakBegins = position == threshold;
    // With workMinutes 0 the threshold is 0, so every minute is a break and a cycle start counts
    // only as a break start.
    phase.workBegins = position == 0 && !phase.breakBegins;
    phase.minutesLeft = phase.onBreak ? *cycle - wholeMinutes : rule.workMinutes - wholeMinutes;
    return phase;
}

}  // namespace stillmoor::shared
