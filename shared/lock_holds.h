#pragma once

#include "platform/date.h"
#include "shared/settings.h"

// Whether a block counts as locked, decided as the block engine decides it, so that whatever else
// must respect a lock (the guard on changes to the document, the browser relays) agrees with it.
namespace stillmoor::shared {

// The lock as the engine leaves it after a run at `now`: a running block is locked by a timed end
// in `timer` still ahead, or by its `lock` (password, settings password, random text, restart,
// window, schedule, delay, a timed end ahead). A timed end or a delay countdown that has run out
// holds nothing, since the engine ends it in that run. A switched-off block is locked while a
// dated autostart with its lock flag is ahead; one whose dated autostart has come counts as the
// engine starts it. A restart lock counts until the engine releases it.
bool lockHolds(const Block& block, Date now);

// Whether any block of the document counts as locked at `now`.
bool anyLockHolds(const Settings& settings, Date now);

}  // namespace stillmoor::shared
