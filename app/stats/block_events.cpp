#include "app/stats/block_events.h"

#include <cmath>

#include "app/agent/agent_state.h"
#include "shared/lower_case.h"

namespace stillmoor::stats {

void recordBlockedApp(agent::AgentState& state, std::string_view name) {
    auto key = lowerCased(name);
    auto settings = state.currentSettings.copy();
    if (!settings || settings->settings.statsEnabled != "true") return;
    // Whole seconds, halves away from zero.
    double time = std::round(state.platform.clock.now().secondsSince1970());
    state.usageAccumulators.appendBlockedApp(key, time);
}

}  // namespace stillmoor::stats
