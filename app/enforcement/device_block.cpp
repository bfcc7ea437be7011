#include "app/enforcement/device_block.h"

namespace stillmoor::enforcement {

void performDeviceBlockAction(const agent::PublishedOutputs& outputs, platform::Session& session) {
    switch (outputs.current()->deviceBlockMode) {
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
