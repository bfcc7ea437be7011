#include <cmath>
#include <limits>

#include "app/engine/budget_periods.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "app/agent/agent_state.h"
#include "shared/block_text_names.h"
#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"

// Work and break periods in a fixed rhythm ("25,5"), counted in whole minutes from the start of
// the block's period or from its `pomodoroTime` when that is later. The first minutes of each
// cycle are work (enforced), the rest break (released).
namespace stillmoor::engine {

void applyPomodoro(EngineRun& run, BlockVisit& visit) {
    run.state.engineMemory.forgetBlock(visit.name);
    visit.exemptNow = false;
    visit.publishAsAllowance = false;

    bool continuous = false;
    readBlock(run, visit.name, [&](const Block& block) { continuous = isContinuousType(block.type); });
    auto period = blockPeriod(run, visit, continuous);
    auto rule = readPomodoro(visit.activeBreakSpec);
    // A rhythm that cannot be placed or read keeps the block enforced, without notices.
    if (!period || !rule) return;
    Date cycleStart = period->start;
    if (visit.pomodoroStartDate && *visit.pomodoroStartDate > cycleStart) cycleStart = *visit.pomodoroStartDate;
    auto cycle = checkedSum(rule->workMinutes, rule->breakMinutes);
    if (!cycle) return;

    // A start ahead of the clock counts backwards.
    std::int64_t elapsed = minutesBetween(run.currentMinute, cycleStart);
    if (elapsed == std::numeric_limits<std::int64_t>::min()) return;
    elapsed = elapsed < 0 ? -elapsed : elapsed;

    // Both percentages are formed the same way, so they are equal exactly in the first minute of
    // a break. A cycle of 0 minutes gives no number: no comparison holds and the block is enforced.
    const double cycleMinutes = static_cast<double>(*cycle);
    const double position = std::fmod(static_cast<double>(elapsed), cycleMinutes) / cycleMinutes * 100;
    const double threshold = static_cast<double>(rule->workMinutes) / cycleMinutes * 100;
    visit.exemptNow = threshold <= position;

    if (!run.minuteChanged || !optionOn(run, &SubSettings::notifyBreak)) return;
    if (position == threshold) {
        postNotification(run.state, pomodoroBreakStartedNotice(visit.name));
    } else if (position == 0 && !visit.scheduleNotified) {
        // The schedule's own start notice already tells the user the block is back.
        postNotification(run.state, pomodoroBreakEndedNotice(visit.name));
    }
}

}  // namespace stillmoor::engine
