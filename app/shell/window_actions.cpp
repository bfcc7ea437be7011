#include "app/shell/window_actions.h"

#include "app/shell/shell_state.h"

namespace stillmoor::shell {

bool showMainWindow(ShellState& state) {
    auto& window = state.mainWindow;
    if (!window.isVisible) return false;
    if (window.isVisible()) {
        if (window.bringToFront) window.bringToFront();
    } else if (window.reloadPage) {
        window.reloadPage();
    }
    return false;
}

void reloadMainWindow(ShellState& state) {
    if (state.mainWindow.reloadPage) state.mainWindow.reloadPage();
}

bool applicationShouldTerminate(ShellState& state) {
    if (state.terminateAllowed) return true;
    closeMainWindow(state);
    return false;
}

void closeMainWindow(ShellState& state) {
    if (state.mainWindow.close) state.mainWindow.close();
}

}  // namespace stillmoor::shell
