/*
 * Carries out the device action chosen by the current output's device block mode and reports how
 * it went. actionOf maps the mode to a session method and a failure phrase.
 * performDeviceBlockAction calls that method and moves its answer onto the main queue. There it
 * updates the shared reports, may post a failure notice, and then calls the optional `then`.
 */
#include "app/enforcement/device_block.h"

#include <optional>
#include <string>
#include <utility>

#include "app/agent/agent_state.h"

namespace stillmoor::enforcement {
namespace {

struct LevelAction {
    void (platform::Session::*perform)(platform::DeviceActionDone);
    const char* notDone;  // what the user is told did not happen
};

std::optional<LevelAction> actionOf(int level) {
    switch (level) {
        case agent::kShutDown:
            return LevelAction{&platform::Session::shutDown, "The computer could not be shut down"};
        case agent::kLogOut:
            return LevelAction{&platform::Session::logOut, "You could not be logged out"};
        case agent::kLockScreen:
            return LevelAction{&platform::Session::lockScreen, "The screen could not be locked"};
        default:
            return std::nullopt;
    }
}

}  // namespace

DeviceActionContext deviceActionContext(agent::AgentState& state) {
    return {state.outputs, state.platform.session, state.platform.notifier, state.deviceActions,
            state.platform.dispatch.mainQueue()};
}

void performDeviceBlockAction(const DeviceActionContext& context, std::function<void(DeviceActionOutcome)> then,
                              bool tellEveryFailure) {
    // Read once per call from the current outputs; a mode with no action answers none without
    // touching the session.
    auto action = actionOf(context.outputs.current()->deviceBlockMode);
    if (!action) {
        // Answered on the main queue too, so `then` never runs inside this call.
        if (then) context.main.async([then = std::move(then)] { then(DeviceActionOutcome::none); });
        return;
    }
    // The answer may come on the session's own thread: it is taken on the main queue, which runs
    // nothing once the agent is ending.
    auto done = [&main = context.main, &notifier = context.notifier, &reports = context.reports,
                 notDone = std::string(action->notDone), then = std::move(then),
                 tellEveryFailure](const std::optional<std::string>& failure) {
        main.async([&notifier, &reports, notDone, then, tellEveryFailure, failure] {
            if (!failure) {
                reports.carriedOut();
                if (then) then(DeviceActionOutcome::carriedOut);
                return;
            }
            // A failure is told when the reports flag it or the caller asked for every failure.
            if (reports.failed(*failure) || tellEveryFailure) {
                notifier.post(kDeviceActionFailedTitle,
                              notDone + ": " + *failure + ". Stillmoor Blocker tries again every 5 seconds.");
            }
            if (then) then(DeviceActionOutcome::failed);
        });
    };
    (context.session.*(action->perform))(std::move(done));
}

}  // namespace stillmoor::enforcement
