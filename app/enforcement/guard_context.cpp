/*
 * Builds the guards' GuardContext from the agent state: every reference is bound to a member of
 * the given AgentState or its platform, so the context must not outlive that state.
 */
#include "app/enforcement/guard_context.h"

#include "app/agent/agent_state.h"

namespace stillmoor::enforcement {

GuardContext guardContext(agent::AgentState& state) {
    // The statistics and notification contexts alone are built by value, afresh on each call.
    return {.outputs = state.outputs,
            .currentSettings = state.currentSettings,
            .workspace = state.platform.workspace,
            .processes = state.platform.processes,
            .session = state.platform.session,
            .paths = state.platform.paths,
            .fileSystem = state.platform.fileSystem,
            .notOnActiveSpace = state.notOnActiveSpace,
            .clock = state.platform.clock,
            .hideChecks = state.hideChecks,
            .statistics = stats::statsContext(state),
            .notifications = engine::notificationContext(state),
            .console = state.platform.console};
}

}  // namespace stillmoor::enforcement
