#include "app/agent/agent_state.h"
#include "app/engine/budget_periods.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "shared/block_text_names.h"
#include "shared/pomodoro_phase.h"

// Work and break periods in a fixed rhythm ("25,5"), counted in whole minutes from the start of
// the block's period or from its `pomodoroTime` when that is later. The first minutes of each
// cycle are work (enforced), the rest break (released).
namespace stillmoor::engine {

void applyPomodoro(EngineRun& run, BlockVisit& visit) {
    run.memory.forgetBlock(visit.name);
    visit.exemptNow = false;
    visit.publishAsAllowance = false;

    bool continuous = false;
    readBlock(run, visit.name, [&](const shared::Block& block) { continuous = shared::isContinuousType(block.type); });
    auto period = blockPeriod(run, visit, continuous);
    auto rule = shared::readPomodoro(visit.activeBreakSpec);
    // A rhythm that cannot be placed or worked out keeps the block enforced, without notices.
    if (!period || !rule) return;
    auto phase = shared::pomodoroPhase(*rule, period->start, visit.pomodoroStartDate, run.currentMinute);
    if (!phase) return;
    visit.exemptNow = phase->onBreak;

    if (!run.minuteChanged || !optionOn(run, &shared::SubSettings::notifyBreak)) return;
    if (phase->breakBegins) {
        postNotification(run.notifications, pomodoroBreakStartedNotice(visit.name));
    } else if (phase->workBegins && !visit.scheduleNotified) {
        // The schedule's own start notice already tells the user the block is back.
        postNotification(run.notifications, pomodoroBreakEndedNotice(visit.name));
    }
}

}  // namespace stillmoor::engine
