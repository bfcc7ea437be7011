#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/agent/agent_state.h"
#include "app/browsers/browser_state.h"
#include "app/browsers/safari_publisher.h"
#include "app/shell/standard_directories.h"
#include "app/shell/start_up_progress.h"
#include "app/shell/status_menu.h"
#include "platform/app_presence.h"
#include "platform/http_client.h"
#include "platform/status_menu.h"

namespace stillmoor::shell {

// The services of the machine that only the shell uses. Everything here outlives the ShellState.
struct ShellServices {
    platform::StatusMenu& statusMenu;
    platform::AppPresence& presence;
    platform::HttpClient& http;
    // The maker's site as scheme, host and port, which the update check asks.
    std::string updateSite;
};

// The agent's state as the shell holds it: what the subsystems share, and what only the
// program's entry, start-up, menus and window actions use.
class ShellState {
public:
    ShellState(agent::PlatformServices services, ShellServices shellServices)
        : agent(services), shell(std::move(shellServices)) {}
    ShellState(const ShellState&) = delete;
    ShellState& operator=(const ShellState&) = delete;

    // What the subsystems share; handed to them, or to the contexts built from it. First, so that
    // it outlives every member below that may refer to it.
    agent::AgentState agent;

    ShellServices shell;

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
        // Where the user can open the window by hand when the last reload could not bring it up.
        std::function<std::string()> manualAddress;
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
    StandardDirectories directories = StandardDirectories::of(agent.platform.paths);

    // What the extension checks learn of each browser; locked on its own.
    browsers::BrowserState browsers;

    // Whether the last publication for the Safari extension failed. The one-second tick's.
    browsers::SafariPublication safariPublication;

    // How far start-up's storage steps got, for the one-second tick; locked on its own.
    StartUpProgress startUp;

    // The status item's menu. Main queue only.
    StatusMenuItems statusMenu;

    // The update check's request while it runs. Last, so that it is abandoned (and a reply being
    // handled is waited for) before anything its reply touches goes.
    std::unique_ptr<platform::HttpClient::Request> updateRequest;
};

}  // namespace stillmoor::shell
