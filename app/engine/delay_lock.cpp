#include <string>

#include "app/agent/agent_state.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "app/engine/restart_release.h"
#include "shared/block_text_lock.h"

namespace stillmoor::engine {
namespace {

// The countdown has run out: tell the user, switch the block off when the record asks for it, mark
// the record unlocked and save.
void endDelayLock(EngineRun& run, const BlockVisit& visit, bool switchOff) {
    if (optionOn(run, &shared::SubSettings::notifyDoneDelay)) {
        postNotification(run.notifications, delayLockOverNotice(visit.name, switchOff));
    }
    changeBlock(run, visit.name, [&](shared::Block& block) {
        if (switchOff) {
            block.enabled = "false";
            block.startTime = run.minuteStamp;
        }
        if (auto unlocked = shared::unlockedDelayLock(block.lock)) block.lock = std::move(*unlocked);
        block.timer.clear();
    });
    expireDatedAutostart(run.state.currentSettings, run.state.platform.clock, visit.name);
    saveAndRefresh(run.state);
}

}  // namespace

void runDelayLock(EngineRun& run, BlockVisit& visit) {
    std::string lock;
    if (!readBlock(run, visit.name, [&](const shared::Block& block) { lock = block.lock; })) return;
    auto record = shared::readDelayLock(lock);
    // A record too short to hold its state still locks: it cannot say that it was unlocked.
    if (!record) {
        markLocked(run, visit);
        return;
    }
    switch (record->state) {
        case shared::DelayLock::State::armed:
            markLocked(run, visit);
            return;
        case shared::DelayLock::State::unlocked:
            return;
        case shared::DelayLock::State::countingDown:
            // Without a readable end the countdown never runs out.
            if (!record->countdownEnd || *record->countdownEnd > run.now) {
                markLocked(run, visit);
                if (record->countdownEnd) awaitSecond(run, record->endSecond);
                return;
            }
            endDelayLock(run, visit, record->switchOffWhenOver);
            return;
    }
}

}  // namespace stillmoor::engine
