#pragma once

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::enforcement {

// Switches on every block that is off, applies to the agent's user and autostarts at login: its
// start time stamped when due, a spent delay lock armed again, its random-text and delay breaks
// idle, and one notification each when `notifyAutostart` is on. Then, whether or not any block
// started: save, refresh the settings page, run the engine. Nothing at all without settings.
void autostartBlocks(agent::AgentState& state);

}  // namespace stillmoor::enforcement
