/*
 * Runs the lock phase for one block visit, and only when the block is switched on. A timed end
 * kept in `timer` is applied first. The lock text is then read again and its kind decides what
 * follows: password, settings-password, random-text and restart locks simply mark the block
 * locked; window, schedule and delay locks have their own runners; a timed lock is judged like
 * `timer`. A timed end that has come notifies the user, may switch the block off, clears lock and
 * timer, expires the dated autostart and saves.
 */
#include <string>

#include "app/agent/agent_state.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "app/engine/restart_release.h"
#include "shared/block_text_lock.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// A timed lock whose minute has come: tell the user, switch the block off when asked to, clear the
// lock and save.
void endTimedLock(EngineRun& run, const BlockVisit& visit) {
    if (optionOn(run, &shared::SubSettings::notifyDone)) {
        bool disabled = false;
        readBlock(run, visit.name,
                  [&](const shared::Block& block) { disabled = shared::isExactlyTrue(block.lockUnblock); });
        postNotification(run.notifications, timedLockOverNotice(visit.name, disabled));
    }
    changeBlock(run, visit.name, [&](shared::Block& block) {
        // lockUnblock decides both this switch-off and what the notice reports.
        if (shared::isExactlyTrue(block.lockUnblock)) {
            block.enabled = "false";
            block.startTime = run.minuteStamp;
        }
        block.lock = shared::kNoLock;
        block.timer.clear();
    });
    expireDatedAutostart(run.state.currentSettings, run.state.platform.clock, visit.name);
    saveAndRefresh(run.state);
}

// A dateStamp kept in `timer` or `lock`. One that does not read is no timed lock and stays as it is.
void applyTimedLock(EngineRun& run, BlockVisit& visit, const std::string& text) {
    auto end = shared::readTimedEnd(text);
    if (!end) return;
    // The lock holds only while its end is strictly later than now: an end equal to the run's now
    // already ends it.
    if (*end > run.now) {
        markLocked(run, visit);
    } else {
        endTimedLock(run, visit);
    }
}

}  // namespace

// Sets both the visit's flag and the run-wide flag, so any one locked block marks the whole run.
void markLocked(EngineRun& run, BlockVisit& visit) {
    visit.locked = true;
    run.outputs.anyBlockLocked = true;
}

void runLockPhase(EngineRun& run, BlockVisit& visit) {
    bool enabled = false;
    std::string timer;
    readBlock(run, visit.name, [&](const shared::Block& block) {
        enabled = shared::isExactlyTrue(block.enabled);
        timer = block.timer;
    });
    if (!enabled) return;

    // The lock is read again after this step because an ended timed lock has reset it to kNoLock.
    applyTimedLock(run, visit, timer);

    std::string lock;
    if (!readBlock(run, visit.name, [&](const shared::Block& block) { lock = block.lock; })) return;
    switch (shared::lockKind(lock)) {
        case shared::LockKind::password:
        case shared::LockKind::settingsPassword:
        case shared::LockKind::randomText:
        case shared::LockKind::restart:
            markLocked(run, visit);
            return;
        case shared::LockKind::window:
            runWindowLock(run, visit);
            return;
        case shared::LockKind::schedule:
            runScheduleLock(run, visit);
            return;
        case shared::LockKind::delay:
            runDelayLock(run, visit);
            return;
        case shared::LockKind::timed:
            applyTimedLock(run, visit, lock);
            return;
        case shared::LockKind::none:
            return;
    }
}

}  // namespace stillmoor::engine
