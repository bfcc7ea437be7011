/*
 * Locks a block behind a password or a random text by running writeLockedStart inside a guarded
 * block change while the block mutex is held. The LockWriter closures only set the lock kind and
 * its opening value. writeLockedStart switches the block on and idles its breaks first, then calls
 * the writer last, so the new lock is what remains.
 */
#include "app/enforcement/block_lock.h"

#include <functional>

#include "app/enforcement/block_changes.h"
#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "app/engine/switch_on.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::enforcement {
namespace {

constexpr std::string_view kPasswordLock = "password";
constexpr std::string_view kRandomTextLock = "randomText";

engine::OperationOutcome lockBlock(const engine::OperationContext& context, const std::string& name, bool device,
                                   const LockWriter& writeLock, shared::Openings proven) {
    // Held for the whole read, change and save, with now read once under it so every step uses the
    // same instant.
    platform::MutexLock lock(context.blockMutex);
    const Date now = context.clock.now();
    auto change = engine::changeBlockUnderGuard(
        context, engine::ChangeAuthority::operation, name,
        [&](shared::Block& block) { return writeLockedStart(block, device, now, writeLock); }, proven);
    if (change.refused()) return engine::OperationOutcome::refused(std::move(change.refusal));
    // Unchanged, as for a device block not on a schedule: reported done, with no save or engine
    // run.
    if (!change.changed()) return engine::OperationOutcome::done();
    return engine::OperationOutcome::ofSave(engine::saveRunAndRefresh(context));
}

}  // namespace

LockWriter passwordLock(std::string password) {
    return [password = std::move(password)](shared::Block& block) {
        block.lock = kPasswordLock;
        block.password = password;
    };
}

LockWriter randomTextLock(std::int64_t length) {
    return [length](shared::Block& block) {
        block.lock = kRandomTextLock;
        // The length is kept as decimal text, e.g. 20 becomes "20".
        block.randomTextLength = shared::plainDecimal(length);
    };
}

bool writeLockedStart(shared::Block& block, bool device, Date now, const LockWriter& writeLock) {
    // A device block stays on its schedule, and only one on a schedule is locked.
    if (device && block.type != shared::kScheduledType) return false;
    // Switched on first; switchOnToStart also drops a dated autostart that does not lock until a
    // later date.
    switchOnToStart(block, device, now);
    // A device block's own breaks are cleared outright, while a website and application block's
    // are reset by the engine step.
    if (device) {
        block.breaks = shared::kNoBreak;
    } else {
        engine::resetOwnBreaks(block);
    }
    engine::resetScheduleBreaks(block);
    // Only a website and application block becomes continuous, which also clears a "schedule"
    // autostart; a device block stays scheduled.
    if (!device) makeContinuous(block);
    writeLock(block);
    return true;
}

engine::OperationOutcome lockBlockWithPassword(const engine::OperationContext& context, const std::string& name,
                                               const std::string& password, shared::Openings proven) {
    return lockBlock(context, name, false, passwordLock(password), proven);
}

engine::OperationOutcome lockBlockWithRandomText(const engine::OperationContext& context, const std::string& name,
                                                 std::int64_t length, shared::Openings proven) {
    return lockBlock(context, name, false, randomTextLock(length), proven);
}

engine::OperationOutcome lockDeviceBlockWithPassword(const engine::OperationContext& context, const std::string& name,
                                                     const std::string& password, shared::Openings proven) {
    return lockBlock(context, name, true, passwordLock(password), proven);
}

engine::OperationOutcome lockDeviceBlockWithRandomText(const engine::OperationContext& context, const std::string& name,
                                                       std::int64_t length, shared::Openings proven) {
    return lockBlock(context, name, true, randomTextLock(length), proven);
}

}  // namespace stillmoor::enforcement
