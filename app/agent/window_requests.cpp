/*
 * Forwards the subsystems' requests to the callbacks that the settings window installed, skipping
 * any that are still empty. Every function except showAlert and the posting one asserts that it
 * runs on the main queue.
 */
#include "app/agent/window_requests.h"

#include "platform/dispatch.h"

namespace stillmoor::agent {

void postRefreshSettingsInUI(platform::Dispatch& dispatch, const WindowRequests& window) {
    // The work runs later on the main queue, where refreshSettingsInUI's assertion holds. `window`
    // is captured by reference, so it must still exist when the work runs.
    dispatch.mainQueue().async([&window] { refreshSettingsInUI(window); });
}

void refreshSettingsInUI(const WindowRequests& window) {
    platform::assertOnMainQueue();
    if (window.refreshSettings) window.refreshSettings();
}

void showUpdateNotice(const WindowRequests& window, const std::string& text) {
    platform::assertOnMainQueue();
    if (window.pushUpdateAvailable) window.pushUpdateAvailable(text);
}

void pushBrowserListUpdate(const WindowRequests& window) {
    platform::assertOnMainQueue();
    if (window.showBrowserListUpdate) window.showBrowserListUpdate(2);
}

void showAlert(platform::Alerts& alerts, const std::string& message, const std::string& informative) {
    alerts.runModal({message, informative, {"OK"}});
}

}  // namespace stillmoor::agent
