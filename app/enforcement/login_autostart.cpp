#include "app/enforcement/login_autostart.h"

#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "app/engine/change_steps.h"
#include "app/engine/notifications.h"
#include "app/engine/switch_on.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {

void autostartBlocks(agent::AgentState& state) {
    platform::MutexLock lock(state.blockMutex);
    // The walk and every value it tests come from this copy; the changes go to the current document.
    const auto settings = state.currentSettings.copy();
    if (!settings) return;
    const auto loginName = state.platform.session.loginName();
    const bool announce = shared::isExactlyTrue(settings->settings.notifyAutostart);

    for (const auto& [name, block] : settings->blocks) {
        if (shared::isExactlyTrue(block.enabled)) continue;
        if (!shared::blockAppliesToUser(block.users, block.customUsers, loginName)) continue;
        if (shared::autostartKind(block.autostart) != shared::AutostartKind::login) continue;

        const auto nowStamp = shared::dateStampOf(state.platform.clock.now());
        // Under the block mutex the current block is the copy's.
        const bool device = shared::isDeviceBlockName(name);
        state.currentSettings.updateBlock(
            name, [&](shared::Block& current) { engine::switchOnByAutostart(current, device, nowStamp); });
        if (announce) engine::postNotification(engine::notificationContext(state), engine::autostartedNotice(name));
    }

    // No one asked: a failed save has said why on the console, and the next one stores the starts.
    (void)engine::saveSettings(engine::operationContext(state));
    agent::postRefreshSettingsInUI(state.platform.dispatch, state.window);
    engine::runEngine(state);
}

}  // namespace stillmoor::enforcement
