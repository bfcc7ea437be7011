#pragma once

#include "app/agent/agent_state.h"
#include "app/browsers/browser_context.h"

// The browser code's view of the agent: the machine's services it reads and the one setting the
// extension checks depend on.
namespace stillmoor::browsers {

BrowserEnvironment browserEnvironment(const agent::AgentState& state);

// With `forceAllowFile` from a copy of the current settings (off while none are loaded).
ExtensionCheckContext extensionCheckContext(const agent::AgentState& state);

}  // namespace stillmoor::browsers
