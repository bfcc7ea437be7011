#include "app/agent/window_requests.h"

#include "app/agent/agent_state.h"

namespace stillmoor::agent {

void postRefreshSettingsInUI(AgentState& state) {
    state.runOnMainQueue([&state] { refreshSettingsInUI(state); });
}

void refreshSettingsInUI(AgentState& state) {
    if (state.window.refreshSettings) state.window.refreshSettings();
}

void showUpdateNotice(AgentState& state, const std::string& text) {
    if (state.window.pushUpdateAvailable) state.window.pushUpdateAvailable(text);
}

void pushBrowserListUpdate(AgentState& state) {
    if (state.window.showBrowserListUpdate) state.window.showBrowserListUpdate(2);
}

void showAlert(AgentState& state, const std::string& message, const std::string& informative) {
    state.platform.alerts.runModal({message, informative, {"OK"}});
}

}  // namespace stillmoor::agent
