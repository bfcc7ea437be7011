#include <string>

#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "app/engine/restart_release.h"
#include "app/agent/agent_state.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// A timed lock whose minute has come: tell the user, switch the block off when asked to, clear the
// lock and save.
void endTimedLock(EngineRun& run, const BlockVisit& visit) {
    if (optionOn(run, &SubSettings::notifyDone)) {
        bool disabled = false;
        readBlock(run, visit.name, [&](const Block& block) { disabled = isExactlyTrue(block.lockUnblock); });
        postNotification(run.notifications, timedLockOverNotice(visit.name, disabled));
    }
    changeBlock(run, visit.name, [&](Block& block) {
        if (isExactlyTrue(block.lockUnblock)) {
            block.enabled = "false";
            block.startTime = run.minuteStamp;
        }
        block.lock = kNoLock;
        block.timer.clear();
    });
    expireDatedAutostart(run.state.currentSettings, run.state.platform.clock, visit.name);
    saveAndRefresh(run.state);
}

// A dateStamp kept in `timer` or `lock`. One that does not read is no timed lock and stays as it is.
void applyTimedLock(EngineRun& run, BlockVisit& visit, const std::string& text) {
    auto end = readDateStamp(text);
    if (!end) return;
    if (*end > run.now) {
        markLocked(run, visit);
    } else {
        endTimedLock(run, visit);
    }
}

}  // namespace

void markLocked(EngineRun& run, BlockVisit& visit) {
    visit.locked = true;
    run.outputs.anyBlockLocked = true;
}

void runLockPhase(EngineRun& run, BlockVisit& visit) {
    bool enabled = false;
    std::string timer;
    readBlock(run, visit.name, [&](const Block& block) {
        enabled = isExactlyTrue(block.enabled);
        timer = block.timer;
    });
    if (!enabled) return;

    if (timer.find(',') != std::string::npos) applyTimedLock(run, visit, timer);

    std::string lock;
    if (!readBlock(run, visit.name, [&](const Block& block) { lock = block.lock; })) return;
    switch (lockKind(lock)) {
        case LockKind::password:
        case LockKind::settingsPassword:
        case LockKind::randomText:
        case LockKind::restart: markLocked(run, visit); return;
        case LockKind::window: runWindowLock(run, visit); return;
        case LockKind::schedule: runScheduleLock(run, visit); return;
        case LockKind::delay: runDelayLock(run, visit); return;
        case LockKind::timed: applyTimedLock(run, visit, lock); return;
        case LockKind::none: return;
    }
}

}  // namespace stillmoor::engine
