#pragma once

#include <string_view>

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::stats {

// Counts one block event for `name` (lower-cased) at the current whole second, while statistics
// are on.
void recordBlockedApp(agent::AgentState& state, std::string_view name);

}  // namespace stillmoor::stats
