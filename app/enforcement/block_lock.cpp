#include "app/enforcement/block_lock.h"

#include <functional>

#include "app/enforcement/block_changes.h"
#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::enforcement {
namespace {

constexpr std::string_view kPasswordLock = "password";
constexpr std::string_view kRandomTextLock = "randomText";

using LockWriter = std::function<void(shared::Block&)>;

LockWriter passwordLock(const std::string& password) {
    return [&password](shared::Block& block) {
        block.lock = kPasswordLock;
        block.password = password;
    };
}

LockWriter randomTextLock(std::int64_t length) {
    return [length](shared::Block& block) {
        block.lock = kRandomTextLock;
        block.randomTextLength = shared::plainDecimal(length);
    };
}

engine::OperationOutcome lockBlock(const engine::OperationContext& context, const std::string& name,
                                   const LockWriter& writeLock) {
    platform::MutexLock lock(context.blockMutex);
    const Date now = context.clock.now();
    const auto nowStamp = shared::dateStampOf(now);
    auto change =
        engine::changeBlockUnderGuard(context, engine::ChangeAuthority::operation, name, [&](shared::Block& block) {
            switchOn(block, nowStamp);
            dropDatedAutostart(block, now);
            resetOwnBreaks(block);
            resetScheduleBreaks(block);
            makeContinuous(block);
            writeLock(block);
            return true;
        });
    if (change.refused()) return engine::OperationOutcome::refused(std::move(change.refusal));
    if (!change.changed()) return engine::OperationOutcome::done();
    return engine::OperationOutcome::ofSave(engine::saveRunAndRefresh(context));
}

engine::OperationOutcome lockDeviceBlock(const engine::OperationContext& context, const std::string& name,
                                         const LockWriter& writeLock) {
    platform::MutexLock lock(context.blockMutex);
    const Date now = context.clock.now();
    const auto nowStamp = shared::dateStampOf(now);
    auto change =
        engine::changeBlockUnderGuard(context, engine::ChangeAuthority::operation, name, [&](shared::Block& block) {
            if (block.type != shared::kScheduledType) return false;
            switchOn(block, nowStamp);
            dropDatedAutostart(block, now);
            block.breaks = shared::kNoBreak;
            resetScheduleBreaks(block);
            writeLock(block);
            return true;
        });
    if (change.refused()) return engine::OperationOutcome::refused(std::move(change.refusal));
    if (!change.changed()) return engine::OperationOutcome::done();
    return engine::OperationOutcome::ofSave(engine::saveRunAndRefresh(context));
}

}  // namespace

engine::OperationOutcome lockBlockWithPassword(const engine::OperationContext& context, const std::string& name,
                                               const std::string& password) {
    return lockBlock(context, name, passwordLock(password));
}

engine::OperationOutcome lockBlockWithRandomText(const engine::OperationContext& context, const std::string& name,
                                                 std::int64_t length) {
    return lockBlock(context, name, randomTextLock(length));
}

engine::OperationOutcome lockDeviceBlockWithPassword(const engine::OperationContext& context, const std::string& name,
                                                     const std::string& password) {
    return lockDeviceBlock(context, name, passwordLock(password));
}

engine::OperationOutcome lockDeviceBlockWithRandomText(const engine::OperationContext& context, const std::string& name,
                                                       std::int64_t length) {
    return lockDeviceBlock(context, name, randomTextLock(length));
}

}  // namespace stillmoor::enforcement
