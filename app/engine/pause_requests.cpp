#include "app/engine/pause_requests.h"

#include <string>

#include "app/agent/agent_state.h"
#include "app/engine/change_steps.h"
#include "platform/mutex.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine {
namespace {

OperationResult setPaused(agent::AgentState& state, ChangeAuthority authority, const std::string& paused) {
    // Between two engine runs, never under one.
    platform::MutexLock lock(state.blockMutex);
    bool loaded = false;
    auto change = changeUnderGuard(state, authority, [&](shared::Settings& settings) {
        loaded = true;
        if (settings.additional.paused == paused) return false;
        settings.additional.paused = paused;
        return true;
    });
    if (change.refused()) return shared::failed(std::move(change.refusal));
    if (!loaded) return shared::failed(std::string("The settings are not loaded, so nothing changed."));
    if (!change.changed()) return storage::SaveResult{};
    return saveRunAndRefresh(state);
}

}  // namespace

OperationResult pauseBlocksUntil(agent::AgentState& state, ChangeAuthority authority, Date end) {
    return setPaused(state, authority, shared::secondsStampOf(end));
}

OperationResult resumeBlocks(agent::AgentState& state, ChangeAuthority authority) {
    return setPaused(state, authority, std::string(shared::kNotPaused));
}

}  // namespace stillmoor::engine
