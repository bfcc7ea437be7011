#pragma once

#include <functional>

#include "app/agent/device_action_reports.h"
#include "app/agent/engine_outputs.h"
#include "platform/dispatch.h"
#include "platform/notifier.h"
#include "platform/session.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::enforcement {

// What a device block's action came to: none asked for at this level, carried out, or failed.
enum class DeviceActionOutcome { none, carriedOut, failed };

// What the device actions work with. Everything outlives the main queue's last work.
struct DeviceActionContext {
    const agent::PublishedOutputs& outputs;
    platform::Session& session;
    platform::Notifier& notifier;
    agent::DeviceActionReports& reports;
    platform::SerialQueue& main;
};
DeviceActionContext deviceActionContext(agent::AgentState& state);

inline constexpr const char* kDeviceActionFailedTitle = "Your device is not blocked";

// Carries out the level the last engine run left: lock the screen (1), log out (4) or shut down
// (5); any other level does nothing. Called on every five-second tick and when the user returns,
// so the action repeats for as long as a device block lasts. The session carries it out in the
// background; its outcome is taken on the main queue, where a failure is told in a notification
// (printed by the session as well) unless the same failure was the last one told, or
// `tellEveryFailure` asks for it, and where `then` hears the outcome.
void performDeviceBlockAction(const DeviceActionContext& context, std::function<void(DeviceActionOutcome)> then = {},
                              bool tellEveryFailure = false);

}  // namespace stillmoor::enforcement
