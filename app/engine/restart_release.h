#pragma once

#include <string_view>

#include "app/storage/current_settings.h"
#include "platform/clock.h"

namespace stillmoor::agent {
class AgentState;
}

// Restart locks last until the computer restarts. The agent leaves a marker when the system powers
// off; the first engine run after the system has started again finds it and releases them once.
namespace stillmoor::engine {

// When the restart marker exists: releases the restart locks, then removes the marker (a marker
// that cannot be removed is released again by the next run). The marker lies in a folder every
// account can write, so it counts only when the system has started since it was written; any other
// marker is removed without effect, and one whose age cannot be told is left for a later run.
void checkRestartMarker(agent::AgentState& state);

// Every block whose `lock` is exactly "restart" gets the lock "none" and an empty `timer`, and,
// when its `restartUnblock` is "true", is switched off with `startTime` stamped now; a passed
// dated autostart of such a block is dropped. Then saves and refreshes the settings window, also
// when no block had a restart lock. Does nothing while no document is loaded.
void releaseRestartLocks(agent::AgentState& state);

// A dated autostart ("time," and a dateStamp) whose minute has begun becomes "none"; anything else,
// an unreadable date included, stays. Changes the document only; the caller saves.
void expireDatedAutostart(storage::CurrentSettings& settings, const platform::Clock& clock, std::string_view name);

}  // namespace stillmoor::engine
