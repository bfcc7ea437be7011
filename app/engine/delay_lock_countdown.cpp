/*
 * Checks a named block under the block mutex and the countdown authority of the lock guard. When
 * its delay lock is armed, the lock text is replaced by a started record timed from one clock
 * reading. countdownRefusal picks the first failing condition in order: not running, not a delay
 * lock, unreadable, then the record's state. After a change the usual save, engine run and refresh
 * follow, under the same mutex.
 */
#include "app/engine/delay_lock_countdown.h"

#include <optional>

#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "platform/mutex.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// Why the countdown of `block` can't start now; nothing when it can.
std::optional<std::string> countdownRefusal(const std::string& name, const shared::Block& block) {
    // Only the exact text "true" counts as running.
    if (!shared::isExactlyTrue(block.enabled))
        return shared::quotedBlockName(name) + " is not running, so it has no countdown to start.";
    if (shared::lockKind(block.lock) != shared::LockKind::delay)
        return shared::quotedBlockName(name) + " has no delay lock.";
    auto record = shared::readDelayLock(block.lock);
    if (!record)
        return "The delay lock of " + shared::quotedBlockName(name) + " can't be read, so its countdown can't start.";
    // Only an armed record may start. A countdown already under way or over is refused with its
    // own sentence.
    switch (record->state) {
        case shared::DelayLock::State::armed:
            return std::nullopt;
        case shared::DelayLock::State::countingDown:
            return "The countdown of " + shared::quotedBlockName(name) + " has already started.";
        case shared::DelayLock::State::unlocked:
            return "The countdown of " + shared::quotedBlockName(name) + " is over: the block is no longer locked.";
    }
    // Reached only for a state value outside the three cases, and answered as if there were no
    // delay lock.
    return shared::quotedBlockName(name) + " has no delay lock.";
}

}  // namespace

OperationOutcome startDelayLockCountdown(const OperationContext& context, const std::string& name) {
    // Between two engine runs, never under one.
    platform::MutexLock lock(context.blockMutex);
    const Date now = context.clock.now();
    std::optional<std::string> refusal;
    auto change = changeUnderGuard(context, ChangeAuthority::countdown, now, [&](shared::Settings& settings) {
        auto it = settings.blocks.find(name);
        if (it == settings.blocks.end()) {
            refusal = "There is no block by that name.";
            return false;
        }
        shared::Block& block = it->second;
        refusal = countdownRefusal(name, block);
        if (refusal) return false;
        auto started = shared::startedDelayLock(block.lock, now);
        // Nothing comes back when the end date cannot be formed, so the lock text is left as it
        // was.
        if (!started) {
            refusal = "The end of the countdown of " + shared::quotedBlockName(name) + " lies beyond the calendar.";
            return false;
        }
        block.lock = std::move(*started);
        return true;
    });
    // The callback's sentence is checked before the guard's refusal, the reverse of the break
    // operations.
    if (refusal) return OperationOutcome::refused(std::move(*refusal));
    if (change.refused()) return OperationOutcome::refused(std::move(change.refusal));
    // No change and no sentence means the callback did not run, which is reported as unloaded
    // settings.
    if (!change.changed()) return OperationOutcome::refused("The settings are not loaded, so nothing was started.");
    return OperationOutcome::ofSave(saveRunAndRefresh(context));
}

}  // namespace stillmoor::engine
