#include "app/enforcement/block_lock.h"

#include <functional>
#include <mutex>

#include "app/enforcement/block_changes.h"
#include "app/engine/change_steps.h"
#include "app/agent/agent_state.h"
#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::enforcement {
namespace {

constexpr std::string_view kPasswordLock = "password";
constexpr std::string_view kRandomTextLock = "randomText";

using LockWriter = std::function<void(Block&)>;

LockWriter passwordLock(const std::string& password) {
    return [&password](Block& block) {
        block.lock = kPasswordLock;
        block.password = password;
    };
}

LockWriter randomTextLock(std::int64_t length) {
    return [length](Block& block) {
        block.lock = kRandomTextLock;
        block.randomTextLength = plainDecimal(length);
    };
}

void lockBlock(agent::AgentState& state, const std::string& name, const LockWriter& writeLock) {
    std::lock_guard lock(state.blockMutex);
    const auto nowStamp = dateStampOf(state.platform.clock.now());
    bool found = state.currentSettings.updateBlock(name, [&](Block& block) {
        switchOn(block, nowStamp);
        dropDatedAutostart(block);
        resetOwnBreaks(block);
        resetScheduleBreaks(block);
        makeContinuous(block);
        writeLock(block);
    });
    if (!found) return;
    engine::saveRunAndRefresh(state);
}

void lockDeviceBlock(agent::AgentState& state, const std::string& name, const LockWriter& writeLock) {
    std::lock_guard lock(state.blockMutex);
    const auto nowStamp = dateStampOf(state.platform.clock.now());
    bool locked = false;
    state.currentSettings.updateBlock(name, [&](Block& block) {
        if (block.type != kScheduledType) return;
        locked = true;
        switchOn(block, nowStamp);
        dropDatedAutostart(block);
        block.breaks = kNoBreak;
        resetScheduleBreaks(block);
        writeLock(block);
    });
    if (!locked) return;
    engine::saveRunAndRefresh(state);
}

}  // namespace

void lockBlockWithPassword(agent::AgentState& state, const std::string& name, const std::string& password) {
    lockBlock(state, name, passwordLock(password));
}

void lockBlockWithRandomText(agent::AgentState& state, const std::string& name, std::int64_t length) {
    lockBlock(state, name, randomTextLock(length));
}

void lockDeviceBlockWithPassword(agent::AgentState& state, const std::string& name, const std::string& password) {
    lockDeviceBlock(state, name, passwordLock(password));
}

void lockDeviceBlockWithRandomText(agent::AgentState& state, const std::string& name, std::int64_t length) {
    lockDeviceBlock(state, name, randomTextLock(length));
}

}  // namespace stillmoor::enforcement
