/*
 * Builds the browser subsystem's contexts from the agent state, then runs extension enforcement
 * and the Safari check through them. enforceBrowserExtensions reads the settings and the published
 * engine outputs once each and turns them into watchdog inputs. It also gives the watchdog
 * callbacks that post notifications and queue the browser list onto the main queue.
 */
#include "app/browsers/agent_browsers.h"

#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "app/browsers/extension_watchdog.h"
#include "app/browsers/safari_publisher.h"
#include "app/engine/notifications.h"
#include "shared/text_switches.h"

namespace stillmoor::browsers {
namespace {

ExtensionCheckContext checkContext(const agent::AgentState& state, const std::optional<shared::Settings>& settings) {
    // Allowing files is forced only when settings are loaded and their forceAllowFile is exactly
    // true; with no settings it is false.
    return {browserEnvironment(state), settings && shared::isExactlyTrue(settings->settings.forceAllowFile)};
}

}  // namespace

BrowserEnvironment browserEnvironment(const agent::AgentState& state) {
    const auto& platform = state.platform;
    return {{platform.paths, platform.fileSystem},
            platform.workspace,
            BrowserFolders::of(platform.paths),
            PolicyPathVariables::of(platform.paths, platform.session)};
}

ExtensionCheckContext extensionCheckContext(const agent::AgentState& state) {
    return checkContext(state, state.currentSettings.copy());
}

void enforceBrowserExtensions(agent::AgentState& state, BrowserState& browsers) {
    // One settings copy and one outputs snapshot serve the whole pass, so a run published
    // meanwhile cannot mix into it.
    const auto settings = state.currentSettings.copy();
    const auto outputs = state.outputs.current();
    WatchdogInputs inputs;
    // With no settings loaded, inputs.settings keeps its defaults.
    if (settings) {
        inputs.settings = {settings->settings.extensionGracePeriod,
                           shared::isExactlyTrue(settings->settings.blockUnsupported)};
    }
    inputs.webBlockActive = outputs->webBlockActive;
    inputs.lockedBlockActive = outputs->lockedBlockActive;
    inputs.lockedWebBlockActive = outputs->lockedWebBlockActive;

    const auto checks = checkContext(state, settings);
    auto& platform = state.platform;
    const WatchdogContext context{
        {platform.workspace, platform.processes, platform.session, platform.windows, platform.console,
         [notifications = engine::notificationContext(state)](const engine::Notice& notice) {
             engine::postNotification(notifications, notice);
         }},
        checks,
        [&state] { state.runOnMainQueue([&window = state.window] { agent::pushBrowserListUpdate(window); }); }};
    enforceBrowserExtensions(context, inputs, browsers);
}

void checkSafariExtensionState(agent::AgentState& state, BrowserState& browsers) {
    checkSafariExtensionState(browserEnvironment(state), state.platform.safari, browsers);
}

}  // namespace stillmoor::browsers
