#pragma once

#include "app/engine/engine_run.h"
#include "shared/block_text_break.h"

// The phases of one engine run, in the order the run takes them. Internal to the engine.
namespace stillmoor::engine {

// Ends a pause whose end has come; a running pause asks for a run at its end's second.
void endPauseIfOver(EngineRun& run);

// For a block that is not running: starts it when its dated, weekly-window or schedule autostart
// is due, or warns ahead of the start. Sets the visit's locked flag while a locking dated autostart
// is pending.
void runAutostart(EngineRun& run, BlockVisit& visit);

// For a running block: whether it is locked in this run; ends timed and delay locks whose time has
// come (which may switch the block off).
void runLockPhase(EngineRun& run, BlockVisit& visit);
// Sets the visit's locked flag and `anyBlockLocked`.
void markLocked(EngineRun& run, BlockVisit& visit);
// The kinds the lock phase hands on to.
void runWindowLock(EngineRun& run, BlockVisit& visit);
void runDelayLock(EngineRun& run, BlockVisit& visit);
void runScheduleLock(EngineRun& run, BlockVisit& visit);

enum class ScheduleOutcome {
    notEnabled,   // the block is off or gone
    notApplying,  // the block is for other accounts
    notBlocking,  // outside every schedule entry (its budget memories are forgotten)
    blocking,     // continuous, or inside a schedule entry; `activeBreakSpec` says which rule applies
};
// Whether the running block blocks now; posts the schedule notices of a new minute.
ScheduleOutcome evaluateSchedule(EngineRun& run, BlockVisit& visit);

// For a block in its blocking period: the rule of `activeBreakSpec` decides whether the block is
// exempt in this run and how it is listed. May end the run (`handedOver`) when a break is over.
void applyBreakKind(EngineRun& run, BlockVisit& visit);
// The kinds it hands on to.
void applyAllowance(EngineRun& run, BlockVisit& visit);
void applyReward(EngineRun& run, BlockVisit& visit);
void applySessions(EngineRun& run, BlockVisit& visit);
void applyPomodoro(EngineRun& run, BlockVisit& visit);
void applyBlockPeriodAllowance(EngineRun& run, BlockVisit& visit);

// A random-text or delay break found over (`breakEnd` is its end): announced only by the run made
// for its listed second, then stopped through the block operation for exactly the entry the run
// read; the operation saves and runs the engine again, this run ends there (`handedOver`) and the
// nested run's outputs stand. When no nested run published (the operation could not end the
// break), or the same chain of runs has stopped this break already, the run goes on with the
// block enforced instead.
void endBreak(EngineRun& run, BlockVisit& visit, shared::BreakKind kind, Date breakEnd);

// Turns a block in its blocking period into enforcement lists, its record and flags.
void listBlock(EngineRun& run, BlockVisit& visit);
// Records a locked website & app block, and one with websites when `webFlag` is on.
void setLockFlags(EngineRun& run, const BlockVisit& visit, bool webFlag);

}  // namespace stillmoor::engine
