#pragma once

#include <string_view>

#include "shared/settings.h"

// Switching a block on, the one way every start does it: the user's starts and locks, the engine's
// dated, weekly-window and schedule autostarts, and the autostart at login.
namespace stillmoor::engine {

// The block (a device block's when `device`) is on from `nowStamp`, the dateStamp of the start's
// now: its start time moves to now when it is empty or the block is off. A website & app block
// keeps its end in its lock, never in `timer`, which the engine reads as the end of the block: one
// found there (by hand, or from an older build), passed or ahead, would end the block and wipe its
// lock, so it is emptied. A device block's `timer` is its period and stays.
void switchOn(shared::Block& block, bool device, std::string_view nowStamp);

// A delay lock whose countdown is over is armed again.
void rearmDelayLock(shared::Block& block);

// Random-text and delay breaks of the block itself, and of every schedule entry, start idle.
void resetOwnBreaks(shared::Block& block);
void resetScheduleBreaks(shared::Block& block);

// What a block's own autostart does, of whatever kind: switched on, its delay lock armed again and
// its breaks idle; the lock it was set up with is kept. A device block's period is emptied too: it
// is one of an earlier run, passed or ahead, which would end the block and wipe its lock.
void switchOnByAutostart(shared::Block& block, bool device, std::string_view nowStamp);

}  // namespace stillmoor::engine
