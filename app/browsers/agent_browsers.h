#pragma once

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"

// The browser code's view of the agent: the machine's services it reads and the one setting the
// extension checks depend on; and the watchdog and Safari steps of the agent's ticks.
namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::browsers {

BrowserEnvironment browserEnvironment(const agent::AgentState& state);

// With `forceAllowFile` from a copy of the current settings (off while none are loaded).
ExtensionCheckContext extensionCheckContext(const agent::AgentState& state);

// The extension watchdog's pass over the settings and the engine's last outputs as they are now.
void enforceBrowserExtensions(agent::AgentState& state, BrowserState& browsers);

// Asks Safari Services for the extension's state when Safari's version and the front-most
// application call for it.
void checkSafariExtensionState(agent::AgentState& state, BrowserState& browsers);

}  // namespace stillmoor::browsers
