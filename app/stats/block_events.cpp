#include "app/stats/block_events.h"

#include <cmath>

#include "app/agent/agent_state.h"
#include "shared/lower_case.h"
#include "shared/text_switches.h"

namespace stillmoor::stats {

void recordBlockedApp(agent::AgentState& state, std::string_view name) {
    auto key = lowerCased(name);
    auto settings = state.currentSettings.copy();
    if (!settings || !isExactlyTrue(settings->settings.statsEnabled)) return;
    // Whole seconds, halves away from zero.
    double time = std::round(state.platform.clock.now().secondsSince1970());
    state.usageAccumulators.appendBlockedApp(key, time);
}

}  // namespace stillmoor::stats
