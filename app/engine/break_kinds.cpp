#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "app/shell/agent_state.h"
#include "shared/block_text_break.h"

// How a block in its blocking period is handled, by the rule in its active break text. Each kind
// decides `exemptNow` and `publishAsAllowance` for the list step. The budget and break kinds are
// not evaluated yet: until they are, their blocks stay enforced.
namespace stillmoor::engine {
namespace {

void enforce(BlockVisit& visit) {
    visit.exemptNow = false;
    visit.publishAsAllowance = false;
}

void applyAllowance(EngineRun&, BlockVisit& visit) { enforce(visit); }

void applyReward(EngineRun&, BlockVisit& visit) { enforce(visit); }

void applyRandomTextBreak(EngineRun& run, BlockVisit& visit) {
    run.state.engineMemory.forgetBlock(visit.name);
    enforce(visit);
}

void applyDelayBreak(EngineRun& run, BlockVisit& visit) {
    run.state.engineMemory.forgetBlock(visit.name);
    enforce(visit);
}

void applySessions(EngineRun& run, BlockVisit& visit) {
    run.state.engineMemory.forgetBlock(visit.name);
    enforce(visit);
}

void applyPomodoro(EngineRun& run, BlockVisit& visit) {
    run.state.engineMemory.forgetBlock(visit.name);
    enforce(visit);
}

void applyBlockPeriodAllowance(EngineRun&, BlockVisit& visit) { enforce(visit); }

// Ends a break through the block operation that stops it. The operation writes the ended state
// into the block and its schedule entries, saves, runs the engine again to completion and
// refreshes the settings window. Not connected yet: the break operations live with the block
// operations, and this is the one place that calls them.
void stopBreakThroughOperation(shell::AgentState&, BreakKind, const std::string&) {}

}  // namespace

void endBreak(EngineRun& run, const BlockVisit& visit, BreakKind kind, Date breakEnd) {
    if (run.atListedSecondOnly() && visit.blockStartDate && breakEnd > *visit.blockStartDate &&
        optionOn(run, &SubSettings::notifyBreakEnd)) {
        notifyBreakEnded(run.state, visit.name);
    }
    stopBreakThroughOperation(run.state, kind, visit.name);
    run.handedOver = true;
}

void applyBreakKind(EngineRun& run, BlockVisit& visit) {
    switch (breakKind(visit.activeBreakSpec)) {
        case BreakKind::allowance: applyAllowance(run, visit); return;
        case BreakKind::reward: applyReward(run, visit); return;
        case BreakKind::randomText: applyRandomTextBreak(run, visit); return;
        case BreakKind::delay: applyDelayBreak(run, visit); return;
        case BreakKind::sessions: applySessions(run, visit); return;
        case BreakKind::none:
            run.state.engineMemory.forgetBlock(visit.name);
            enforce(visit);
            return;
        case BreakKind::pomodoro: applyPomodoro(run, visit); return;
        case BreakKind::blockPeriodAllowance: applyBlockPeriodAllowance(run, visit); return;
    }
}

}  // namespace stillmoor::engine
