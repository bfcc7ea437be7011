#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"

// breakSpec, the text of the `breaks` of a block and of each schedule entry: the break or
// allowance rule that applies while the block is in its blocking period.
namespace stillmoor::shared {

inline constexpr std::string_view kNoBreak = "none";

enum class BreakKind {
    allowance,             // begins with "allowance,"
    reward,                // begins with "reward,"
    randomText,            // begins with "randomText,"
    delay,                 // begins with "delay,"
    sessions,              // begins with "sessions,"
    none,                  // exactly "none"
    pomodoro,              // any other text with ","
    blockPeriodAllowance,  // any other text: a number of minutes
};

// The first matching kind, in the order listed. The prefixes include the comma: "randomText"
// alone is a block-period allowance text.
BreakKind breakKind(std::string_view spec);

// The span of usage an allowance, reward or session rule counts.
struct UsagePeriod {
    enum class Kind {
        rolling,     // the last `rollingMinutes` minutes (an integer of 1 or more)
        day,         // from `hour`:`minute` today
        week,        // from `firstWeekday` at `hour`:`minute`
        month,       // from the first of the month
        schedule,    // the schedule entry that contains now
        sinceStart,  // since the block's start: any other text
    };
    Kind kind = Kind::sinceStart;
    std::int64_t rollingMinutes = 0;
    std::int64_t firstWeekday = 0;  // 0 Sunday ... 6 Saturday
    std::int64_t hour = 0;
    std::int64_t minute = 0;
};

// "allowance," amount, unit ("h" hours, else minutes), period, weekday, hour, minute.
struct AllowanceRule {
    std::int64_t amount = 0;
    bool inHours = false;
    UsagePeriod period;
    // The budget in seconds; absent when it does not fit 64 bits, which leaves no time.
    std::optional<std::int64_t> budgetSeconds() const;
};
// Absent unless the text begins with "allowance," and has six fields after the word.
std::optional<AllowanceRule> readAllowance(std::string_view spec);

// "reward," minutes of earning time per unit, minutes earned per unit, period ("day", "week",
// "month"; anything else since the start), weekday, hour, minute.
struct RewardRule {
    std::int64_t earningMinutesPerUnit = 0;
    std::int64_t earnedMinutesPerUnit = 0;
    UsagePeriod period;
};
std::optional<RewardRule> readReward(std::string_view spec);

// "sessions," sessions allowed, period, longest session in minutes (0 or less: no limit),
// weekday, hour, minute.
struct SessionRule {
    std::int64_t sessionsAllowed = 0;
    UsagePeriod period;
    std::int64_t longestSessionMinutes = 0;
};
std::optional<SessionRule> readSessions(std::string_view spec);

// Pomodoro rule "25,5": work and break minutes. Absent unless both fields are integers.
struct PomodoroRule {
    std::int64_t workMinutes = 0;
    std::int64_t breakMinutes = 0;
};
std::optional<PomodoroRule> readPomodoro(std::string_view spec);

// Block-period allowance: the whole text is a number of minutes.
std::optional<std::int64_t> readBlockPeriodAllowance(std::string_view spec);

// Random-text break record: "randomText", a parameter, the break length in minutes, a parameter,
// the state ("break" while a break runs), the six fields of the break's end, three parameters.
struct RandomTextBreak {
    // Field 2, integer or 0.
    std::int64_t lengthMinutes = 0;
    // The state is "break" and the record holds the end.
    bool running = false;
    Date end;                    // while running
    std::int64_t endSecond = 0;  // field 10 as written, while running
};
// Absent unless the text begins with "randomText," and has a state field (five fields or more).
// The end's fields are "integer or 0"; a record in state "break" without them is not running.
std::optional<RandomTextBreak> readRandomTextBreak(std::string_view spec);

// Delay break record: "delay", the countdown and its unit ("m", "h", anything else seconds), the
// break length in minutes, the state ("delay" while the countdown or the break runs), the six
// fields of the END of the break.
struct DelayBreak {
    std::int64_t countdown = 0;     // field 1, integer or 0
    std::string countdownUnit;      // field 2
    std::int64_t breakMinutes = 0;  // field 3, integer or 0
    bool running = false;           // the state is "delay" and the record holds the end
    Date end;                       // while running
    std::int64_t endSecond = 0;     // field 10 as written, while running

    // The countdown in seconds, held at the 64-bit limits.
    std::int64_t countdownSeconds() const;
    // The moment the countdown ends and the break begins: `breakMinutes` before the end.
    std::optional<Date> breakStart() const;
};
std::optional<DelayBreak> readDelayBreak(std::string_view spec);

// Clears the break state: field 4 becomes "none" and fields 5 to 10 "0", every other field kept.
// A text of fewer than eleven fields comes back unchanged.
std::string resetBreakState(std::string_view spec);

// What starting, locking and autostarting a block do to each of its break texts: a random-text or
// delay break is reset, every other text (allowances, pomodoro, "none") comes back unchanged.
std::string resetBreakStateIfTimed(std::string_view spec);

// `parameters` with the state of `state`: fields 4 to 10 taken from `state`, every other field
// kept, when both are random-text records or both delay records (of a break, or of a delay lock)
// of eleven fields or more; otherwise `parameters` unchanged.
std::string withBreakStateOf(std::string_view parameters, std::string_view state);

// The random-text break started at `now`: field 2 rewritten as its integer reading, state "break",
// the end `now` plus that many minutes. The text is cut at its first thirteen commas, so whatever
// follows the thirteenth comma is kept as it stands. Absent for another kind, fewer than fourteen
// fields or an end the calendar cannot form.
std::optional<std::string> startedRandomTextBreak(std::string_view spec, Date now);
// The random-text break ended: state "none" and six "0", fields 1 to 3 and 11 on kept.
std::optional<std::string> stoppedRandomTextBreak(std::string_view spec);

// The delay break started at `now`: fields 1 and 3 rewritten as their integer readings, state
// "delay", the end `now` plus the countdown plus the break. Fields after the eleventh are dropped.
// Absent for another kind, fewer than four fields or an end the calendar cannot form.
std::optional<std::string> startedDelayBreak(std::string_view spec, Date now);
// The delay break ended: fields 1 to 3 as they stand, then ",none,0,0,0,0,0,0".
std::optional<std::string> stoppedDelayBreak(std::string_view spec);

}  // namespace stillmoor::shared
