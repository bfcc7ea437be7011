#pragma once

#include "app/agent/engine_outputs.h"
#include "platform/session.h"

namespace stillmoor::enforcement {

// Carries out the level the last engine run left: lock the screen (1), log out (4) or shut down
// (5); any other level does nothing. Called on every five-second tick and when the user returns,
// so the action repeats for as long as a device block lasts.
void performDeviceBlockAction(const agent::PublishedOutputs& outputs, platform::Session& session);

}  // namespace stillmoor::enforcement
