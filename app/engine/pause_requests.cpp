/*
 * Both requests store a single value, `additional.paused`: the seconds stamp of the pause's end,
 * or the not-paused text. setPaused writes it under the block mutex and the change guard. It then
 * saves and runs the engine only when the stored value really changed.
 */
#include "app/engine/pause_requests.h"

#include <string>

#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "platform/mutex.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine {
namespace {

// Checks in this order: the guard's refusal, then whether a document was loaded, then whether
// anything changed, and only then saves.
OperationOutcome setPaused(const OperationContext& context, ChangeAuthority authority, const std::string& paused) {
    // Between two engine runs, never under one.
    platform::MutexLock lock(context.blockMutex);
    // Stays false when changeUnderGuard never calls the closure, and the request then answers that
    // the settings are not loaded.
    bool loaded = false;
    auto change = changeUnderGuard(context, authority, [&](shared::Settings& settings) {
        loaded = true;
        // Asking for the value already stored ends as done with no save; for example, resuming
        // when nothing is paused.
        if (settings.additional.paused == paused) return false;
        settings.additional.paused = paused;
        return true;
    });
    if (change.refused()) return OperationOutcome::refused(std::move(change.refusal));
    if (!loaded) return OperationOutcome::refused("The settings are not loaded, so nothing changed.");
    if (!change.changed()) return OperationOutcome::done();
    // The save's own outcome is passed back to the caller.
    return OperationOutcome::ofSave(saveRunAndRefresh(context));
}

}  // namespace

OperationOutcome pauseBlocksUntil(const OperationContext& context, ChangeAuthority authority, Date end) {
    return setPaused(context, authority, shared::secondsStampOf(end));
}

OperationOutcome resumeBlocks(const OperationContext& context, ChangeAuthority authority) {
    return setPaused(context, authority, std::string(shared::kNotPaused));
}

}  // namespace stillmoor::engine
