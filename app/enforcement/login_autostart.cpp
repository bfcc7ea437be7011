#include "app/enforcement/login_autostart.h"

#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "app/enforcement/block_changes.h"
#include "app/engine/change_steps.h"
#include "app/engine/notifications.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {
namespace {

bool isTimedBreak(std::string_view spec) {
    auto kind = shared::breakKind(spec);
    return kind == shared::BreakKind::randomText || kind == shared::BreakKind::delay;
}

}  // namespace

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
        // Named anew for the lambda: clang before 16 cannot capture a structured binding.
        state.currentSettings.updateBlock(name, [&, &saved = block](shared::Block& current) {
            switchOn(current, nowStamp);
            if (auto rearmed = shared::rearmedDelayLock(saved.lock); rearmed != saved.lock)
                current.lock = std::move(rearmed);
            if (isTimedBreak(saved.breaks)) current.breaks = shared::resetBreakState(saved.breaks);
            for (std::size_t i = 0; i < saved.schedule.size() && i < current.schedule.size(); ++i) {
                const auto& breaks = saved.schedule[i].breaks;
                if (isTimedBreak(breaks)) current.schedule[i].breaks = shared::resetBreakState(breaks);
            }
        });
        if (announce) engine::postNotification(engine::notificationContext(state), engine::autostartedNotice(name));
    }

    // No one asked: a failed save has said why on the console, and the next one stores the starts.
    (void)engine::saveSettings(engine::operationContext(state));
    agent::postRefreshSettingsInUI(state.platform.dispatch, state.window);
    engine::runEngine(state);
}

}  // namespace stillmoor::enforcement
