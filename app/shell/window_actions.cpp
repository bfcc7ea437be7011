#include "app/shell/window_actions.h"

#include "app/shell/agent_state.h"

namespace stillmoor::shell {

bool showMainWindow(AgentState& state) {
    auto& window = state.mainWindow;
    if (!window.isVisible) return false;
    if (window.isVisible()) {
        if (window.bringToFront) window.bringToFront();
    } else if (window.reloadPage) {
        window.reloadPage();
    }
    return false;
}

void reloadMainWindow(AgentState& state) {
    if (state.mainWindow.reloadPage) state.mainWindow.reloadPage();
}

void refreshSettingsInUI(AgentState& state) {
    if (state.refreshSettingsInUI) state.refreshSettingsInUI();
}

void postRefreshSettingsInUI(AgentState& state) {
    state.runOnMainQueue([&state] { refreshSettingsInUI(state); });
}

void showUpdateNotice(AgentState& state, const std::string& text) {
    if (state.mainWindow.pushUpdateAvailable) state.mainWindow.pushUpdateAvailable(text);
}

void pushBrowserListUpdate(AgentState& state) {
    if (state.mainWindow.showBrowserListUpdate) state.mainWindow.showBrowserListUpdate(2);
}

void showAlert(AgentState& state, const std::string& message, const std::string& informative) {
    state.platform.alerts.runModal({message, informative, {"OK"}});
}

bool applicationShouldTerminate(AgentState& state) {
    if (state.terminateAllowed) return true;
    closeMainWindow(state);
    return false;
}

void closeMainWindow(AgentState& state) {
    if (state.mainWindow.close) state.mainWindow.close();
}

}  // namespace stillmoor::shell
