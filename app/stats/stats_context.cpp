/*
 * Builds the contexts the statistics writer and the usage sampling take from the agent's state.
 * Every field is a reference into that state or its platform services, so a context is only valid
 * while the state it was built from lives.
 */
#include "app/stats/stats_context.h"

#include "app/agent/agent_state.h"

namespace stillmoor::stats {

StatsContext statsContext(agent::AgentState& state) {
    return {.clock = state.platform.clock,
            .paths = state.platform.paths,
            .currentSettings = state.currentSettings,
            .databases = state.databases,
            .usageAccumulators = state.usageAccumulators,
            .sharedDefaults = state.platform.sharedDefaults,
            .console = state.platform.console};
}

// Shares currentSettings and usageAccumulators with the statistics context, so sampling adds to
// the same counts the writer takes.
SamplingContext samplingContext(agent::AgentState& state) {
    return {.session = state.platform.session,
            .workspace = state.platform.workspace,
            .paths = state.platform.paths,
            .currentSettings = state.currentSettings,
            .outputs = state.outputs,
            .usageAccumulators = state.usageAccumulators,
            .userActive = state.userActive,
            .notOnActiveSpace = state.notOnActiveSpace};
}

}  // namespace stillmoor::stats
