#include "app/engine/pause_requests.h"

#include <string>

#include "app/agent/agent_state.h"
#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "platform/mutex.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine {
namespace {

OperationOutcome setPaused(agent::AgentState& state, ChangeAuthority authority, const std::string& paused) {
    // Between two engine runs, never under one.
    platform::MutexLock lock(state.blockMutex);
    bool loaded = false;
    auto change = changeUnderGuard(state, authority, [&](shared::Settings& settings) {
        loaded = true;
        if (settings.additional.paused == paused) return false;
        settings.additional.paused = paused;
        return true;
    });
    if (change.refused()) return OperationOutcome::refused(std::move(change.refusal));
    if (!loaded) return OperationOutcome::refused("The settings are not loaded, so nothing changed.");
    if (!change.changed()) return OperationOutcome::done();
    return OperationOutcome::ofSave(saveRunAndRefresh(state));
}

}  // namespace

OperationOutcome pauseBlocksUntil(agent::AgentState& state, ChangeAuthority authority, Date end) {
    return setPaused(state, authority, shared::secondsStampOf(end));
}

OperationOutcome resumeBlocks(agent::AgentState& state, ChangeAuthority authority) {
    return setPaused(state, authority, std::string(shared::kNotPaused));
}

}  // namespace stillmoor::engine
