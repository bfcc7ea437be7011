/*
 * Forwards menu and application events to the settings window's callbacks held in the shell state,
 * any of which may be unset. Showing, reloading, search, edit and close actions call them
 * directly, help opens a browser, and "Open" puts the reload on the main queue. Termination stays
 * refused until the shared flag allows it.
 */
#include "app/shell/window_actions.h"

#include "app/shell/shell_state.h"
#include "shared/call_if_set.h"
#include "shared/product.h"

namespace stillmoor::shell {

bool showMainWindow(ShellState& state) {
    auto& window = state.mainWindow;
    // With no visibility callback the window has not loaded, so neither branch below can run.
    if (!window.isVisible) return false;
    if (window.isVisible()) {
        if (window.bringToFront) window.bringToFront();
    } else if (window.reloadPage) {
        window.reloadPage();
    }
    return false;
}

std::string manualWindowAddress(const ShellState& state) {
    return state.mainWindow.manualAddress ? state.mainWindow.manualAddress() : std::string();
}

void reloadMainWindow(ShellState& state) { shared::callIfSet(state.mainWindow.reloadPage); }

void showSearchBar(ShellState& state) { shared::callIfSet(state.mainWindow.toggleSearchBar); }

void nextSearch(ShellState& state) { shared::callIfSet(state.mainWindow.searchNext); }

void prevSearch(ShellState& state) { shared::callIfSet(state.mainWindow.searchPrev); }

void undo(ShellState& state) { shared::callIfSet(state.mainWindow.undo); }

void redo(ShellState& state) { shared::callIfSet(state.mainWindow.redo); }

void showHelp(ShellState& state) {
    const auto address = shared::supportPageAddress();
    // A failure is only reported on the console; nothing is retried.
    if (auto opened = state.agent.platform.workspace.openURL(address); !opened)
        state.agent.platform.console << "Error opening " << address << ": " << opened.reason() << std::endl;
}

void show(ShellState& state) {
    state.agent.runOnMainQueue([&state] { reloadMainWindow(state); });
}

bool applicationShouldTerminate(ShellState& state) {
    // The uninstall flow sets this just before its script ends the agent.
    if (state.terminateAllowed) return true;
    closeMainWindow(state);
    return false;
}

void closeMainWindow(ShellState& state) { shared::callIfSet(state.mainWindow.close); }

}  // namespace stillmoor::shell
