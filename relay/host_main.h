#pragma once

#include "shared/private_mode_policy.h"

namespace stillmoor::relay {

// The relay program: reads the agent's databases under the root of the environment, sends the
// first reply, then serves the extension over standard input and output until the input ends
// (exit status 0). A database that cannot be opened is looked for again every second meanwhile.
int hostMain(const shared::PrivateModePolicy& policy);

}  // namespace stillmoor::relay
