#include "app/enforcement/block_start.h"

#include <mutex>

#include "app/enforcement/block_changes.h"
#include "app/engine/change_steps.h"
#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::enforcement {
namespace {

constexpr std::string_view kStartedTitle = "Your block started!";

// Delivered at once, also while the screen is locked and whatever the notification settings say.
void confirmStart(agent::AgentState& state, StartSource source, const std::string& body) {
    if (source == StartSource::menu) state.platform.notifier.post(std::string(kStartedTitle), body);
}

std::string quotedName(std::string_view name) {
    std::string text = "\"";
    text += name;
    text += "\"";
    return text;
}

}  // namespace

void startBlock(agent::AgentState& state, StartSource source, const std::string& name, Date end,
                std::int64_t minutes) {
    std::lock_guard lock(state.blockMutex);
    const auto nowStamp = dateStampOf(state.platform.clock.now());
    const auto endStamp = dateStampOf(end);

    std::string body = quotedName(name);
    bool found = state.currentSettings.updateBlock(name, [&](Block& block) {
        switchOn(block, nowStamp);
        dropDatedAutostart(block);
        resetOwnBreaks(block);
        resetScheduleBreaks(block);
        if (minutes == kStartWithNoLock) {
            makeContinuous(block);
            block.lock = kNoLock;
        } else if (minutes == kStartAsIs) {
            rearmDelayLock(block);
        } else {
            makeContinuous(block);
            block.lock = endStamp;
        }
    });
    if (!found) return;

    if (minutes == kStartWithNoLock) {
        body += " is now being blocked.";
    } else if (minutes == kStartAsIs) {
        body += " is now being blocked as-is.";
    } else {
        body += " is now being blocked for " + plainDecimal(minutes) + " minutes.";
    }

    engine::saveRunAndRefresh(state);
    confirmStart(state, source, body);
}

void startDeviceBlock(agent::AgentState& state, StartSource source, const std::string& name, Date end,
                      std::int64_t minutes) {
    std::lock_guard lock(state.blockMutex);
    const auto nowStamp = dateStampOf(state.platform.clock.now());
    const auto endStamp = dateStampOf(end);

    std::string body;
    bool found = state.currentSettings.updateBlock(name, [&](Block& block) {
        if (minutes == kStartWithNoLock) {
            if (block.type != kScheduledType) return;
            switchOn(block, nowStamp);
            dropDatedAutostart(block);
            block.lock = kNoLock;
            return;
        }
        switchOn(block, nowStamp);
        dropDatedAutostart(block);
        if (minutes == kStartAsIs) {
            rearmDelayLock(block);
        } else {
            makeContinuous(block);
            block.timer = endStamp;
        }
    });
    if (!found) return;

    const auto shown = quotedName(displayBlockName(name));
    if (minutes == kStartAsIs) {
        body = shown + " is now being blocked as-is.";
    } else if (minutes != kStartWithNoLock) {
        body = shown + " is now active for " + plainDecimal(minutes) + " minutes.";
    }

    engine::saveSettings(state);
    confirmStart(state, source, body);
    engine::runEngine(state);
    agent::postRefreshSettingsInUI(state);
}

}  // namespace stillmoor::enforcement
