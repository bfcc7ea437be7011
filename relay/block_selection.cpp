#include <limits>

#include "platform/local_calendar.h"
#include "relay/block_evaluation.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/schedule_entry_times.h"
#include "shared/time_window.h"

namespace stillmoor::relay {
namespace {

void evaluateSchedule(const Block& block, const BuildClock& clock, BlockState& state) {
    for (const auto& entry : block.schedule) {
        auto times = placeTodaysEntry(entry, clock.now);
        if (!times || !times->contains(clock.now)) continue;
        // A later entry in force replaces an earlier one.
        state.activeNow = true;
        state.activeBreaks = entry.breaks;
        state.scheduleStart = times->start;
        state.scheduleEnd = times->end;
    }
}

void windowLock(const Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    std::string_view kind = std::string_view(block.window).substr(0, block.window.find('@'));
    auto window = evaluateTimeWindow(clock.now, block.window);
    if (!window) return;
    const bool inside = window->contains(clock.now);
    // Locked inside the window counts down to its end while inside; locked outside it counts
    // down to the end of the window found, whichever that is, while outside.
    if ((kind == "lock") == inside) record.lockTimeLeft = minutesText(clock.now, window->end);
}

void scheduleLock(const Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    const std::int64_t margin = scheduleLockLeadMinutes(block.lock);
    for (const auto& entry : block.schedule) {
        // Only the entries of today count, as for the schedule itself.
        auto times = placeTodaysEntry(entry, clock.now);
        if (!times) continue;
        const Date lockStart = scheduleLockStart(times->start, margin);
        if (isNotAfter(lockStart, clock.now) && clock.now < times->end) {
            record.lockTimeLeft = minutesText(clock.now, times->end);
        }
    }
}

void delayLock(const Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    auto lock = readDelayLock(block.lock);
    if (!lock || lock->state != DelayLock::State::countingDown || !lock->countdownEnd) return;
    if (*lock->countdownEnd > clock.now) record.lockTimeLeft = minutesText(clock.now, *lock->countdownEnd);
}

void datedLock(const Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    auto end = readDateStamp(block.lock);
    if (end && *end > clock.now) record.lockTimeLeft = minutesText(clock.now, *end);
}

void lockStep(const Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    switch (lockKind(block.lock)) {
        case LockKind::window:
            windowLock(block, clock, record);
            break;
        case LockKind::schedule:
            scheduleLock(block, clock, record);
            break;
        case LockKind::delay:
            delayLock(block, clock, record);
            break;
        case LockKind::timed:
            datedLock(block, clock, record);
            break;
        default:
            break;
    }
}

}  // namespace

BuildClock BuildClock::at(Date now) {
    auto parts = platform::local_calendar::components(now);
    // Taken off the instant rather than rebuilt from the clock time, so the hour a daylight-saving
    // change repeats keeps its own minute.
    return BuildClock{now, now.plusSeconds(-(parts.second + parts.fraction))};
}

std::string minutesText(Date from, Date to) {
    std::int64_t minutes = minutesBetween(to, from);
    if (minutes == std::numeric_limits<std::int64_t>::min()) minutes = std::numeric_limits<std::int64_t>::max();
    return plainDecimal(minutes < 0 ? -minutes : minutes);
}

BlockState selectBlock(const Block& block, std::string_view loginName, const BuildClock& clock) {
    BlockState state;
    state.blockStart = readDateStamp(block.startTime);
    if (block.pomodoroTime && !block.pomodoroTime->empty()) state.pomodoroStart = readDateStamp(*block.pomodoroTime);

    if (blockAppliesToUser(block.users, block.customUsers, loginName)) {
        if (isContinuousType(block.type)) {
            state.activeBreaks = block.breaks;
            state.activeNow = true;
        } else {
            evaluateSchedule(block, clock, state);
        }
    }
    // Lock countdowns show whether or not the block applies to this user or blocks now.
    lockStep(block, clock, state.record);
    return state;
}

}  // namespace stillmoor::relay
