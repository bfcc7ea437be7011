#include "app/shell/update_check.h"

#include "app/agent/window_requests.h"
#include "app/shell/shell_state.h"
#include "app/shell/version.h"
#include "platform/mutex.h"
#include "shared/text_helpers.h"

namespace stillmoor::shell {

bool replyNamesNewerRelease(std::string_view body) {
    if (!shared::isValidUtf8(body)) return false;
    auto number = shared::parseDouble(shared::trimWhiteSpace(body));
    // A NaN compares false: no update.
    return number && *number > kVersionNumber;
}

void checkForUpdate(ShellState& state) {
    state.agent.currentSettings.update(
        [](shared::Settings& settings) { settings.additional.updateAvailable = "false"; });
    auto address = state.shell.updateSite + std::string(kVersionPagePath);
    agent::AgentState& shared = state.agent;
    state.updateRequest = state.shell.http.get(
        address, kUpdateCheckTimeout, [&shared](std::optional<std::string> data) { handleUpdateReply(shared, data); });
}

void handleUpdateReply(agent::AgentState& state, const std::optional<std::string>& data) {
    if (!data || !replyNamesNewerRelease(*data)) return;
    // The reply arrives on the request's own thread. Marking it on the main queue under the block
    // mutex orders it with the settings page's reloads, which would otherwise drop it.
    state.runOnMainQueue([&state] {
        {
            platform::MutexLock lock(state.blockMutex);
            state.currentSettings.update(
                [](shared::Settings& settings) { settings.additional.updateAvailable = "true"; });
        }
        agent::showUpdateNotice(state.window, "true");
    });
}

}  // namespace stillmoor::shell
