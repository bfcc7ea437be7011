#include "app/enforcement/device_block.h"

#include "app/shell/agent_state.h"

namespace stillmoor::enforcement {

void performDeviceBlockAction(shell::AgentState& state) {
    auto& session = state.platform.session;
    switch (state.outputs.current()->deviceBlockMode) {
    case engine::kShutDown:
        session.shutDown();
        break;
    case engine::kLogOut:
        session.logOut();
        break;
    case engine::kLockScreen:
        session.lockScreen();
        break;
    default:
        break;
    }
}

}  // namespace stillmoor::enforcement
