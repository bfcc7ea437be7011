#pragma once

#include <atomic>
#include <functional>

#include "app/agent/agent_state.h"
#include "app/shell/browser_tables.h"
#include "app/shell/standard_directories.h"

namespace stillmoor::shell {

// The agent's state as the shell holds it: what the subsystems share, and what only the
// program's entry, start-up, menus and window actions use.
class ShellState : public agent::AgentState {
public:
    using agent::AgentState::AgentState;

    // Set by the power-off observer; quitting is refused otherwise. Any thread.
    std::atomic<bool> terminateAllowed{false};
    // The install marker was found at start-up. Any thread.
    std::atomic<bool> justInstalled{false};

    // The settings window as the menus and the reopen path drive it. Every member is empty until
    // the window has loaded; set and used on the main queue only.
    struct MainWindowActions {
        std::function<bool()> isVisible;
        // Regular activation policy, the application activated, the window key and in front.
        std::function<void()> bringToFront;
        // Reloads the page; the window shows itself once the page has loaded.
        std::function<void()> reloadPage;
        std::function<void()> close;
        // The find bar shown or hidden; the page's next and previous match; the page's undo and redo.
        std::function<void()> toggleSearchBar;
        std::function<void()> searchNext;
        std::function<void()> searchPrev;
        std::function<void()> undo;
        std::function<void()> redo;
    };
    MainWindowActions mainWindow;

    // Folders the agent works with; filled again by resolveStandardDirectories. Main queue only.
    StandardDirectories directories = StandardDirectories::of(platform.paths);

    // What the last extension check of each browser found wrong; locked on its own.
    ExtensionProblems extensionProblems;
};

}  // namespace stillmoor::shell
