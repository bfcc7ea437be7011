#include "app/enforcement/device_block.h"

#include "app/agent/agent_state.h"

namespace stillmoor::enforcement {

void performDeviceBlockAction(agent::AgentState& state) {
    auto& session = state.platform.session;
    switch (state.outputs.current()->deviceBlockMode) {
    case agent::kShutDown:
        session.shutDown();
        break;
    case agent::kLogOut:
        session.logOut();
        break;
    case agent::kLockScreen:
        session.lockScreen();
        break;
    default:
        break;
    }
}

}  // namespace stillmoor::enforcement
