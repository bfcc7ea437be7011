/*
 * Fills an OperationContext from the agent's state. The closures capture that state by reference,
 * so the state must outlive the context. The deferred variant differs only in its `deferred`
 * pointer.
 */
#include "app/engine/operation_context.h"

#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "app/engine/change_steps.h"

namespace stillmoor::engine {

OperationContext operationContext(agent::AgentState& state) {
    return OperationContext{
        .blockMutex = state.blockMutex,
        .currentSettings = state.currentSettings,
        .clock = state.platform.clock,
        .storage = state.storage(),
        .pageRenames = state.pageRenames,
        .runEngine = [&state] { runEngine(state); },
        .refreshPage = [&state] { agent::postRefreshSettingsInUI(state.platform.dispatch, state.window); }};
}

// The `deferred` store is held by pointer, so it must outlive the context and every change made
// through it.
OperationContext deferredOperationContext(agent::AgentState& state, DeferredStore& deferred) {
    auto context = operationContext(state);
    context.deferred = &deferred;
    return context;
}

}  // namespace stillmoor::engine
