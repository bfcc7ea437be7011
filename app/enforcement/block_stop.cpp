#include "app/enforcement/block_stop.h"

#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "app/engine/restart_release.h"
#include "platform/mutex.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {

StopRule stopRule(std::string_view key, const shared::Block& block, Date now) {
    if (!shared::isExactlyTrue(block.enabled)) return StopRule::notRunning;
    // Read as the engine, the guard and the settings page read it: a text that reads as no lock,
    // or as no period in a device block's `timer`, holds nothing. A device block's period holds it
    // as a lock does, here even once passed: the engine ends it in its next run.
    const bool held = shared::readLock(key, block, now).lock.held;
    const bool period = shared::isDeviceBlockName(key) && shared::readTimedEnd(block.timer);
    if (!held && !period) return StopRule::unlocked;
    if (shared::lockKind(block.lock) == shared::LockKind::password) return StopRule::blockPassword;
    return StopRule::locked;
}

PasswordTry opensBlockPassword(PasswordAttempts& attempts, const shared::Block& block, std::string_view given) {
    return attempts.check(block.password, given);
}

engine::OperationOutcome stopBlock(const engine::OperationContext& context, const std::string& key, Date now,
                                   shared::Openings proven) {
    platform::MutexLock lock(context.blockMutex);
    auto change = engine::changeBlockUnderGuard(
        context, engine::ChangeAuthority::operation, key,
        [&](shared::Block& block) {
            block.enabled = "false";
            block.startTime = shared::dateStampOf(now);
            return true;
        },
        proven);
    if (change.refused()) return engine::OperationOutcome::refused(std::move(change.refusal));
    // A dated autostart whose time has come is spent: the block will not start by it again.
    engine::expireDatedAutostart(context.currentSettings, context.clock, key);
    return engine::OperationOutcome::ofSave(engine::saveRunAndRefresh(context));
}

}  // namespace stillmoor::enforcement
