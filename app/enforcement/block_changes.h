#pragma once

#include <string>
#include <string_view>

#include "platform/date.h"
#include "shared/settings.h"

// The pieces every operation that changes blocks is built from.
namespace stillmoor::enforcement {

// Switching a block on. `nowStamp` is the dateStamp of the operation's now.
// The start time moves to now when it is empty or the block is off; then the block is on.
void switchOn(shared::Block& block, std::string_view nowStamp);
// A pending dated autostart is dropped, unless it locks the block until its date, which is still
// ahead: starting the block early must not take that lock away.
void dropDatedAutostart(shared::Block& block, Date now);
// A scheduled block becomes continuous: its own breaks and a "schedule" autostart are cleared.
void makeContinuous(shared::Block& block);
// A delay lock whose countdown is over is armed again.
void rearmDelayLock(shared::Block& block);
// Random-text and delay breaks of the block itself, and of every schedule entry, start idle.
void resetOwnBreaks(shared::Block& block);
void resetScheduleBreaks(shared::Block& block);
// A website & app block's start keeps its end in `lock`, never in `timer`; an end found there (by
// hand, or from an older build) that has passed would end the block as soon as it started.
void dropPassedTimer(shared::Block& block, Date now);

}  // namespace stillmoor::enforcement
