#pragma once

#include <cstdint>
#include <optional>

#include "platform/date.h"
#include "shared/block_text_break.h"

namespace stillmoor::shared {

// Where the current minute falls in a pomodoro rhythm: each cycle is `workMinutes` of work (the
// block enforced) followed by `breakMinutes` of break (the block released).
struct PomodoroPhase {
    bool onBreak = false;
    bool breakBegins = false;      // the first minute of a break
    bool workBegins = false;       // the first minute of a work period that is not also a break's
    std::int64_t minutesLeft = 0;  // whole minutes to the end of the phase
};

// The rhythm counts whole minutes from `periodStart`, or from `pomodoroStart` when that is later;
// a start ahead of the current minute counts backwards. Absent when the rule cannot be worked out
// (a negative length, a cycle of 0 minutes, figures beyond 64 bits): the block then stays enforced,
// as with any budget that cannot be worked out.
std::optional<PomodoroPhase> pomodoroPhase(const PomodoroRule& rule, Date periodStart,
                                           std::optional<Date> pomodoroStart, Date currentMinute);

}  // namespace stillmoor::shared
