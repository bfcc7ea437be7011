#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/app_presence.h"
#include "platform/file_panels.h"
#include "platform/find_bar.h"
#include "platform/web_view.h"
#include "platform/window_environment.h"

namespace stillmoor::ui {

// The platform pieces that only the settings window uses. Each outlives the window.
struct WindowServices {
    platform::WebView& web;
    platform::FilePanels& panels;
    platform::FindBar& findBar;
    platform::AppPresence& presence;
    platform::WindowEnvironment& environment;
};

// The page's browser requests, served by the browser integration. An empty member does nothing
// (and "browserList" then gets no answer).
struct BrowserActions {
    std::function<std::string()> buildBrowserList;
    std::function<void(const std::string& browser)> installBrowserExtension;
    std::function<void(const std::string& browser)> refreshBrowser;
    std::function<void()> openChromeDownloadPage;
    std::function<void()> openFirefoxDownloadPage;
};

// What the shell lends the window: its install flag, its folders (kept up to date by the shell,
// read when a panel opens), the status item and the browser integration. Everything referred to
// outlives the window.
struct ShellLinks {
    std::atomic<bool>& justInstalled;
    const std::filesystem::path& homeDirectory;          // where the list imports start
    const std::filesystem::path& desktopDirectory;       // where the exports start
    const std::filesystem::path& applicationsDirectory;  // where the pickers start
    // Sets the tool tip of the status item's button; empty while there is no status item.
    std::function<void(const std::string&)> setStatusToolTip;
    BrowserActions browsers;
};

}  // namespace stillmoor::ui
