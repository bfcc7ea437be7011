#pragma once

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"

namespace stillmoor::browsers {

// Records in the state each private-mode policy a browser row names (Edge's, Chrome's, Brave's) when
// any of the policy's files switches its browsers' private windows off; a policy once recorded stays.
// Run once at start-up, before any extension check.
void readPrivateModePolicies(const BrowserEnvironment& environment, BrowserState& state);

}  // namespace stillmoor::browsers
