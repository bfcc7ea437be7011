#include "app/agent/window_requests.h"

#include "app/agent/agent_state.h"

namespace stillmoor::agent {

void postRefreshSettingsInUI(AgentState& state) {
    state.runOnMainQueue([&window = state.window] { refreshSettingsInUI(window); });
}

void refreshSettingsInUI(const WindowRequests& window) {
    if (window.refreshSettings) window.refreshSettings();
}

void showUpdateNotice(const WindowRequests& window, const std::string& text) {
    if (window.pushUpdateAvailable) window.pushUpdateAvailable(text);
}

void pushBrowserListUpdate(const WindowRequests& window) {
    if (window.showBrowserListUpdate) window.showBrowserListUpdate(2);
}

void showAlert(platform::Alerts& alerts, const std::string& message, const std::string& informative) {
    alerts.runModal({message, informative, {"OK"}});
}

}  // namespace stillmoor::agent
