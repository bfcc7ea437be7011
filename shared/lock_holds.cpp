#include "shared/lock_holds.h"

#include "shared/block_text_autostart.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "shared/schedule_placement.h"
#include "shared/text_switches.h"
#include "shared/time_window.h"

namespace stillmoor::shared {
namespace {

bool scheduleLockHolds(const Block& block, Date now) {
    const std::int64_t lead = scheduleLockLeadMinutes(block.lock);
    const WeekPlacement week(now);
    for (const auto& entry : block.schedule) {
        auto start = readScheduleTime(entry.startTime);
        auto end = readScheduleTime(entry.endTime);
        if (!start || !end) continue;
        auto placed = week.place(*start, *end, lead);
        if (placed && placed->contains(now)) return true;
    }
    return false;
}

// A running block: the timed end in `timer` first, then the kind of `lock`.
bool runningLockHolds(const Block& block, Date now) {
    bool timerHolds = false;
    if (block.timer.find(',') != std::string::npos) {
        if (auto end = readDateStamp(block.timer)) {
            // Reached: the engine ends the timed lock, which clears `lock` as well.
            if (*end <= now) return false;
            timerHolds = true;
        }
    }
    switch (lockKind(block.lock)) {
        case LockKind::password:
        case LockKind::settingsPassword:
        case LockKind::randomText:
        case LockKind::restart:
            return true;
        case LockKind::window:
            return timerHolds || isLockedByWindow(now, block.window);
        case LockKind::schedule:
            return timerHolds || scheduleLockHolds(block, now);
        case LockKind::delay: {
            auto record = readDelayLock(block.lock);
            // A record too short to say it was unlocked still locks.
            if (!record) return true;
            switch (record->state) {
                case DelayLock::State::armed:
                    return true;
                case DelayLock::State::unlocked:
                    return timerHolds;
                case DelayLock::State::countingDown:
                    // Run out: the engine ends it and clears `timer` too.
                    return !record->countdownEnd || *record->countdownEnd > now;
            }
            return true;
        }
        case LockKind::timed: {
            auto end = readDateStamp(block.lock);
            if (!end) return timerHolds;
            return *end > now;
        }
        case LockKind::none:
            return timerHolds;
    }
    return timerHolds;
}

}  // namespace

bool lockHolds(const Block& block, Date now) {
    if (isExactlyTrue(block.enabled)) return runningLockHolds(block, now);
    if (autostartKind(block.autostart) != AutostartKind::dated) return false;
    auto dated = readDatedAutostart(*block.autostart);
    if (!dated) return false;
    if (dated->date > now) return dated->locks;
    // Due: the engine starts the block in this run and then looks at its lock.
    Block started = block;
    started.enabled = "true";
    started.lock = rearmedDelayLock(block.lock);
    return runningLockHolds(started, now);
}

bool anyLockHolds(const Settings& settings, Date now) {
    for (const auto& [name, block] : settings.blocks) {
        if (lockHolds(block, now)) return true;
    }
    return false;
}

}  // namespace stillmoor::shared
