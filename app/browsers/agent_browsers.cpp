#include "app/browsers/agent_browsers.h"

#include "shared/block_text.h"

namespace stillmoor::browsers {

BrowserEnvironment browserEnvironment(const agent::AgentState& state) {
    const auto& platform = state.platform;
    return {{platform.paths, platform.fileSystem},
            platform.workspace,
            BrowserFolders::of(platform.paths),
            PolicyPathVariables::of(platform.paths, platform.session)};
}

ExtensionCheckContext extensionCheckContext(const agent::AgentState& state) {
    auto settings = state.currentSettings.copy();
    return {browserEnvironment(state), settings && isSwitchOn(settings->settings.forceAllowFile)};
}

}  // namespace stillmoor::browsers
