#pragma once

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"

namespace stillmoor::browsers {

// Sets the state's private-mode flag of Edge, Chrome and Brave when any of the browser's policy
// files switches its private windows off; a flag once set stays set. Run once at start-up, before
// any extension check.
void readPrivateModePolicies(const BrowserEnvironment& environment, BrowserState& state);

}  // namespace stillmoor::browsers
