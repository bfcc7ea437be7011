#pragma once

#include <functional>
#include <string>

#include "platform/alerts.h"
#include "platform/dispatch.h"

namespace stillmoor::agent {

// What the subsystems ask of the settings window. The window installs these at start-up; until
// then each is empty and a request does nothing. Installed and called on the main queue only.
struct WindowRequests {
    // The page receives the current settings document.
    std::function<void()> refreshSettings;
    std::function<void(const std::string&)> pushUpdateAvailable;
    std::function<void(int)> showBrowserListUpdate;
};

// Says "the document changed": the page is refreshed on the main queue. Callable from any thread.
void postRefreshSettingsInUI(platform::Dispatch& dispatch, const WindowRequests& window);
// The same, on the main queue itself.
void refreshSettingsInUI(const WindowRequests& window);
void showUpdateNotice(const WindowRequests& window, const std::string& text);
// Shows the page's browser list and brings the window forward.
void pushBrowserListUpdate(const WindowRequests& window);
// A modal alert with one button "OK"; returns once it is dismissed.
void showAlert(platform::Alerts& alerts, const std::string& message, const std::string& informative);

}  // namespace stillmoor::agent
