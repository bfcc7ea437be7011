/*
 * Starts website and application blocks and device blocks on request. Each start takes the block
 * mutex, reads the time once and writes the block through writeStart inside a guarded change, then
 * saves, runs the engine and refreshes. Notifications go out only for starts from the menu. A
 * device block started from the menu also performs its device action, and its confirmation waits
 * for that action's outcome.
 */
#include "app/enforcement/block_start.h"

#include "app/agent/agent_state.h"
#include "app/enforcement/block_changes.h"
#include "app/enforcement/device_block.h"
#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "app/engine/switch_on.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"

namespace stillmoor::enforcement {
namespace {

constexpr std::string_view kStartedTitle = "Your block started!";

// Delivered at once, also while the screen is locked and whatever the notification settings say.
void confirmStart(platform::Notifier& notifier, StartSource source, const std::string& body) {
    if (source == StartSource::menu) notifier.post(std::string(kStartedTitle), body);
}

std::string quotedName(std::string_view name) {
    std::string text = "\"";
    text += name;
    text += "\"";
    return text;
}

// A start the lock guard refused: nothing changed. From the menu the user is told why.
engine::OperationOutcome refusedStart(platform::Notifier& notifier, StartSource source, std::string reason) {
    if (source == StartSource::menu) notifier.post(std::string(kNotStartedTitle), reason);
    return engine::OperationOutcome::refused(std::move(reason));
}

}  // namespace

StartContext startContext(agent::AgentState& state) {
    return {engine::operationContext(state), state.platform.notifier, deviceActionContext(state)};
}

std::string timedEndStamp(Date end) { return shared::dateStampOf(shared::wholeMinuteAtOrAfter(end)); }

bool writeStart(shared::Block& block, bool device, Date now, std::int64_t minutes, std::string_view endStamp) {
    if (device) {
        // Started with no lock, a device block is switched on only when it is on a schedule;
        // otherwise nothing is written.
        if (minutes == kStartWithNoLock) {
            if (block.type != shared::kScheduledType) return false;
            switchOnToStart(block, true, now);
            block.lock = shared::kNoLock;
            return true;
        }
        switchOnToStart(block, true, now);
        if (minutes == kStartAsIs) {
            engine::rearmDelayLock(block);
        } else {
            makeContinuous(block);
            // A device block's timed end goes into `timer` and its lock is left as it was, unlike
            // the website and application case below, which writes the end into `lock`.
            block.timer = endStamp;
        }
        return true;
    }
    // A website and application block is always changed: switched on, with its own and its
    // schedule's breaks reset before the lock is chosen.
    switchOnToStart(block, false, now);
    engine::resetOwnBreaks(block);
    engine::resetScheduleBreaks(block);
    if (minutes == kStartWithNoLock) {
        makeContinuous(block);
        block.lock = shared::kNoLock;
    } else if (minutes == kStartAsIs) {
        engine::rearmDelayLock(block);
    } else {
        makeContinuous(block);
        block.lock = endStamp;
    }
    return true;
}

engine::OperationOutcome startBlock(const StartContext& context, StartSource source, const std::string& name, Date end,
                                    std::int64_t minutes, shared::Openings proven) {
    const auto& operation = context.operation;
    platform::MutexLock lock(operation.blockMutex);
    const Date now = operation.clock.now();
    // Computed before the change so every path in writeStart sees the same stamp; no-lock and
    // as-is starts never use it.
    const auto endStamp = timedEndStamp(end);

    std::string body = quotedName(name);
    auto change = engine::changeBlockUnderGuard(
        operation, engine::ChangeAuthority::operation, name,
        [&](shared::Block& block) { return writeStart(block, false, now, minutes, endStamp); }, proven);
    if (change.refused()) return refusedStart(context.notifier, source, std::move(change.refusal));
    // Nothing changed: no save, no engine run and no notice.
    if (!change.changed()) return engine::OperationOutcome::done();

    // With the name Work and minutes 30, the body reads: "Work" is now being blocked for 30
    // minutes.
    if (minutes == kStartWithNoLock) {
        body += " is now being blocked.";
    } else if (minutes == kStartAsIs) {
        body += " is now being blocked as-is.";
    } else {
        body += " is now being blocked for " + shared::plainDecimal(minutes) + " minutes.";
    }

    auto saved = engine::saveRunAndRefresh(operation);
    // Confirmed after the save, whatever the save's result.
    confirmStart(context.notifier, source, body);
    return engine::OperationOutcome::ofSave(saved);
}

engine::OperationOutcome startDeviceBlock(const StartContext& context, StartSource source, const std::string& name,
                                          Date end, std::int64_t minutes, shared::Openings proven) {
    const auto& operation = context.operation;
    platform::MutexLock lock(operation.blockMutex);
    const Date now = operation.clock.now();
    const auto endStamp = timedEndStamp(end);

    std::string body;
    bool present = false;
    auto change = engine::changeBlockUnderGuard(
        operation, engine::ChangeAuthority::operation, name,
        [&](shared::Block& block) {
            // Set whenever the change reaches the block, even if writeStart then declines.
            present = true;
            return writeStart(block, true, now, minutes, endStamp);
        },
        proven);
    if (change.refused()) return refusedStart(context.notifier, source, std::move(change.refusal));
    // A block that is not scheduled, started with no lock, changes nothing and is still saved.
    if (!present) return engine::OperationOutcome::done();

    // Shown under its display name; a no-lock start leaves the body empty.
    const auto shown = quotedName(shared::displayBlockName(name));
    if (minutes == kStartAsIs) {
        body = shown + " is now being blocked as-is.";
    } else if (minutes != kStartWithNoLock) {
        body = shown + " is now active for " + shared::plainDecimal(minutes) + " minutes.";
    }

    auto saved = engine::saveRunAndRefresh(operation);
    // Only a menu start performs the action here; true asks for every failure to be told, not only
    // those the reports flag.
    if (source == StartSource::menu) {
        // Announced as active only once the device is blocked: a failed action is told instead.
        performDeviceBlockAction(
            context.deviceActions,
            [&notifier = context.notifier, source, body](DeviceActionOutcome outcome) {
                // Confirmed for a carried-out action and also when the current mode has no action;
                // a no-lock start confirms with an empty body.
                if (outcome != DeviceActionOutcome::failed) confirmStart(notifier, source, body);
            },
            true);
    }
    return engine::OperationOutcome::ofSave(saved);
}

}  // namespace stillmoor::enforcement
