#pragma once

#include "platform/date.h"
#include "shared/settings.h"

// The pieces the start and lock operations are built from besides the engine's switch-on step
// (app/engine/switch_on.h), which every start shares with the engine's own.
namespace stillmoor::enforcement {

// How every start and lock operation switches the block (a device block when `device`) on at
// `now`: the engine's switch-on step, then `dropDatedAutostart`.
void switchOnToStart(shared::Block& block, bool device, Date now);
// A pending dated autostart is dropped, unless it locks the block until its date, which is still
// ahead: starting the block early must not take that lock away.
void dropDatedAutostart(shared::Block& block, Date now);
// A scheduled block becomes continuous: its own breaks and a "schedule" autostart are cleared.
void makeContinuous(shared::Block& block);

}  // namespace stillmoor::enforcement
