#include "app/engine/change_steps.h"

#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "app/engine/block_engine.h"

namespace stillmoor::engine {

storage::SaveResult saveSettings(agent::AgentState& state) {
    auto context = state.storage();
    return storage::saveSettings(context);
}

void runEngine(agent::AgentState& state) { runBlockEngine(state, EngineRunReason::requested); }

storage::SaveResult saveRunAndRefresh(agent::AgentState& state) {
    auto saved = saveSettings(state);
    runEngine(state);
    agent::postRefreshSettingsInUI(state);
    return saved;
}

}  // namespace stillmoor::engine
