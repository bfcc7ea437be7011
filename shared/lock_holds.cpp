#include "shared/lock_holds.h"

#include "shared/block_text_autostart.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "shared/schedule_placement.h"
#include "shared/text_switches.h"
#include "shared/time_window.h"

namespace stillmoor::shared {
namespace {

LockHold heldUntil(std::optional<Date> until, Openings opens = {}) { return {true, until, opens}; }

// The period (with its lead time) that holds `now`, if any.
std::optional<Date> scheduleLockEnd(const Block& block, Date now) {
    const std::int64_t lead = scheduleLockLeadMinutes(block.lock);
    const WeekPlacement week(now);
    for (const auto& entry : block.schedule) {
        auto start = readScheduleTime(entry.startTime);
        auto end = readScheduleTime(entry.endTime);
        if (!start || !end) continue;
        auto placed = week.place(*start, *end, lead);
        if (placed && placed->contains(now)) return placed->end;
    }
    return std::nullopt;
}

// While a time window locks the block: until the window ends ("lock" mode) or begins (any other).
std::optional<Date> windowLockEnd(const Block& block, Date now) {
    auto window = evaluateTimeWindow(now, block.window);
    if (!window) return std::nullopt;
    const bool inside = window->contains(now);
    if (block.window.substr(0, block.window.find('@')) == "lock") {
        if (inside) return window->end;
    } else if (!inside) {
        return window->start;
    }
    return std::nullopt;
}

// A running block: the timed end in `timer` first, then the kind of `lock`. Reaching the timer's
// end clears the lock with it, so while it is ahead nothing holds longer.
LockHold runningLock(const Block& block, Date now) {
    std::optional<Date> timer = readTimedEnd(block.timer);
    if (timer && *timer <= now) return {};
    const LockHold timerOnly = timer ? heldUntil(timer) : LockHold{};
    switch (lockKind(block.lock)) {
        case LockKind::password:
            return heldUntil(timer, Opening::blockPassword);
        case LockKind::settingsPassword:
            return heldUntil(timer, Opening::settingsPassword);
        case LockKind::randomText:
            return heldUntil(timer, Opening::randomText);
        case LockKind::restart:
            return heldUntil(timer, Opening::restart);
        case LockKind::window: {
            if (timer) return timerOnly;
            auto end = windowLockEnd(block, now);
            return end ? heldUntil(end) : LockHold{};
        }
        case LockKind::schedule: {
            if (timer) return timerOnly;
            auto end = scheduleLockEnd(block, now);
            return end ? heldUntil(end) : LockHold{};
        }
        case LockKind::delay: {
            auto record = readDelayLock(block.lock);
            // A record too short to say it was unlocked still locks, and nothing opens it.
            if (!record) return heldUntil(timer);
            switch (record->state) {
                case DelayLock::State::armed:
                    return heldUntil(timer, Opening::countdown);
                case DelayLock::State::unlocked:
                    return timerOnly;
                case DelayLock::State::countingDown:
                    if (!record->countdownEnd) return heldUntil(timer);
                    // Run out: the engine ends it and clears `timer` too.
                    if (*record->countdownEnd <= now) return {};
                    return heldUntil(timer && *timer < *record->countdownEnd ? timer : record->countdownEnd);
            }
            return heldUntil(timer);
        }
        case LockKind::timed: {
            auto end = readTimedEnd(block.lock);
            if (!end) return timerOnly;
            if (*end <= now) return {};
            return heldUntil(timer && *timer < *end ? timer : end);
        }
        case LockKind::none:
            return timerOnly;
    }
    return timerOnly;
}

}  // namespace

std::string_view openingWord(Opening opening) {
    switch (opening) {
        case Opening::blockPassword:
            return "password";
        case Opening::settingsPassword:
            return "settingsPassword";
        case Opening::randomText:
            return "randomText";
        case Opening::countdown:
            return "countdown";
        case Opening::restart:
            return "restart";
    }
    return "";
}

LockReading readLock(std::string_view /*key*/, const Block& block, Date now) {
    LockReading reading;
    std::optional<DatedAutostart> dated;
    if (autostartKind(block.autostart) == AutostartKind::dated) dated = readDatedAutostart(*block.autostart);
    if (dated && dated->date > now && dated->locks) reading.autostart = dated->date;

    if (isExactlyTrue(block.enabled)) {
        reading.lock = runningLock(block, now);
    } else if (dated && dated->date <= now) {
        // Due: the engine starts the block in this run, as every autostart switches one on, and
        // then looks at its lock.
        Block started = block;
        started.enabled = "true";
        started.timer.clear();
        started.lock = rearmedDelayLock(block.lock);
        reading.lock = runningLock(started, now);
    }
    return reading;
}

std::optional<Date> LockReading::lockedUntil() const {
    if (!lock.held) return autostart;
    if (!lock.until) return std::nullopt;
    return autostart && *autostart > *lock.until ? autostart : lock.until;
}

bool lockHolds(std::string_view key, const Block& block, Date now) { return readLock(key, block, now).held(); }

}  // namespace stillmoor::shared
