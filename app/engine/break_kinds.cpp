#include "app/agent/agent_state.h"
#include "app/engine/break_operations.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "shared/block_text_break.h"

// How a block in its blocking period is handled, by the rule in its active break text. Each kind
// decides `exemptNow` and `publishAsAllowance` for the list step. This file holds the dispatch and
// the two breaks the user asks for: a random-text break releases the block until its stored end;
// a delay break counts down, then releases the block until its end. Their ends are awaited at
// their stored second.
namespace stillmoor::engine {
namespace {

void enforce(BlockVisit& visit) {
    visit.exemptNow = false;
    visit.publishAsAllowance = false;
}

void applyRandomTextBreak(EngineRun& run, BlockVisit& visit) {
    run.memory.forgetBlock(visit.name);
    enforce(visit);
    // A record too short to hold a state, or one without a running break, is no break.
    auto record = shared::readRandomTextBreak(visit.activeBreakSpec);
    if (!record || !record->running) return;
    if (run.now >= record->end) return endBreak(run, visit, shared::BreakKind::randomText, record->end);
    awaitSecond(run, record->endSecond);
    visit.exemptNow = true;
}

void applyDelayBreak(EngineRun& run, BlockVisit& visit) {
    run.memory.forgetBlock(visit.name);
    enforce(visit);
    auto record = shared::readDelayBreak(visit.activeBreakSpec);
    if (!record || !record->running) return;
    // A start the calendar cannot form counts as not begun: the block stays enforced until the end.
    auto breakStart = record->breakStart();
    if (breakStart && run.now < *breakStart) {
        awaitSecond(run, record->endSecond);
        return;
    }
    if (run.now >= record->end) return endBreak(run, visit, shared::BreakKind::delay, record->end);
    awaitSecond(run, record->endSecond);
    if (!breakStart) return;
    visit.exemptNow = true;
    // Announced by the run made for the break's second, at most a second late.
    if (run.atListedSecondOnly() && run.currentSecond.plusSeconds(-1) <= *breakStart &&
        optionOn(run, &shared::SubSettings::notifyDelayStart)) {
        postNotification(run.notifications, delayBreakStartedNotice(visit.name));
    }
}

// The block operation that ends the break of the entry the run read (the block's own break when
// `scheduleEntryId` is absent). It saves, runs the engine again to completion and refreshes the
// settings window. A failed save has said why on the console, and the next one stores the end.
void stopBreakThroughOperation(agent::AgentState& state, shared::BreakKind kind, const std::string& name,
                               const std::optional<std::string>& scheduleEntryId) {
    if (kind == shared::BreakKind::randomText) {
        (void)engine::stopRandomTextBreak(engine::operationContext(state), name, scheduleEntryId);
    } else {
        (void)engine::stopDelayBreak(engine::operationContext(state), name, scheduleEntryId);
    }
}

}  // namespace

void endBreak(EngineRun& run, BlockVisit& visit, shared::BreakKind kind, Date breakEnd) {
    // Found over again in the same chain of runs: its stop did not take. Handing it on again
    // would never end; it counts as over and this run goes on with the block enforced.
    auto& chain = run.memory.breakEndChain();
    if (!chain.handOver(visit.name, visit.activeScheduleEntryId)) return enforce(visit);

    if (run.atListedSecondOnly() && visit.blockStartDate && breakEnd > *visit.blockStartDate &&
        optionOn(run, &shared::SubSettings::notifyBreakEnd)) {
        postNotification(run.notifications, breakEndedNotice(visit.name));
    }
    const auto publishedBefore = run.state.outputs.publications();
    stopBreakThroughOperation(run.state, kind, visit.name, visit.activeScheduleEntryId);
    // The nested run's outputs stand. When the operation could not end the break it ran no
    // engine, and this run goes on to publish its own, with the block enforced.
    if (run.state.outputs.publications() != publishedBefore) {
        run.handedOver = true;
    } else {
        enforce(visit);
    }
}

void applyBreakKind(EngineRun& run, BlockVisit& visit) {
    switch (shared::breakKind(visit.activeBreakSpec)) {
        case shared::BreakKind::allowance:
            applyAllowance(run, visit);
            return;
        case shared::BreakKind::reward:
            applyReward(run, visit);
            return;
        case shared::BreakKind::randomText:
            applyRandomTextBreak(run, visit);
            return;
        case shared::BreakKind::delay:
            applyDelayBreak(run, visit);
            return;
        case shared::BreakKind::sessions:
            applySessions(run, visit);
            return;
        case shared::BreakKind::none:
            run.memory.forgetBlock(visit.name);
            enforce(visit);
            return;
        case shared::BreakKind::pomodoro:
            applyPomodoro(run, visit);
            return;
        case shared::BreakKind::blockPeriodAllowance:
            applyBlockPeriodAllowance(run, visit);
            return;
    }
}

}  // namespace stillmoor::engine
