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

void evaluateSchedule(const shared::Block& block, const BuildClock& clock, BlockState& state) {
    for (const auto& entry : block.schedule) {
        auto times = shared::placeTodaysEntry(entry, clock.now);
        if (!times || !times->contains(clock.now)) continue;
        // A later entry in force replaces an earlier one.
        state.activeNow = true;
        state.activeBreaks = entry.breaks;
        state.scheduleStart = times->start;
        state.scheduleEnd = times->end;
    }
}

void windowLock(const shared::Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    std::string_view kind = std::string_view(block.window).substr(0, block.window.find('@'));
    auto window = shared::evaluateTimeWindow(clock.now, block.window);
    if (!window) return;
    const bool inside = window->contains(clock.now);
    // Locked inside the window counts down to its end while inside; locked outside it counts
    // down to the end of the window found, whichever that is, while outside.
    if ((kind == "lock") == inside) record.lockTimeLeft = minutesText(clock.now, window->end);
}

void scheduleLock(const shared::Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    const std::int64_t margin = shared::scheduleLockLeadMinutes(block.lock);
    for (const auto& entry : block.schedule) {
        // Only the entries of today count, as for the schedule itself.
        auto times = shared::placeTodaysEntry(entry, clock.now);
        if (!times) continue;
        const Date lockStart = shared::scheduleLockStart(times->start, margin);
        if (shared::isNotAfter(lockStart, clock.now) && clock.now < times->end) {
            record.lockTimeLeft = minutesText(clock.now, times->end);
        }
    }
}

void delayLock(const shared::Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    auto lock = shared::readDelayLock(block.lock);
    if (!lock || lock->state != shared::DelayLock::State::countingDown || !lock->countdownEnd) return;
    if (*lock->countdownEnd > clock.now) record.lockTimeLeft = minutesText(clock.now, *lock->countdownEnd);
}

void datedLock(const shared::Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    auto end = shared::readDateStamp(block.lock);
    if (end && *end > clock.now) record.lockTimeLeft = minutesText(clock.now, *end);
}

void lockStep(const shared::Block& block, const BuildClock& clock, RelayBlockInfo& record) {
    switch (shared::lockKind(block.lock)) {
        case shared::LockKind::window:
            windowLock(block, clock, record);
            break;
        case shared::LockKind::schedule:
            scheduleLock(block, clock, record);
            break;
        case shared::LockKind::delay:
            delayLock(block, clock, record);
            break;
        case shared::LockKind::timed:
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
    std::int64_t minutes = shared::minutesBetween(to, from);
    if (minutes == std::numeric_limits<std::int64_t>::min()) minutes = std::numeric_limits<std::int64_t>::max();
    return shared::plainDecimal(minutes < 0 ? -minutes : minutes);
}

BlockState selectBlock(const shared::Block& block, std::string_view loginName, const BuildClock& clock) {
    BlockState state;
    state.blockStart = shared::readDateStamp(block.startTime);
    if (block.pomodoroTime && !block.pomodoroTime->empty())
        state.pomodoroStart = shared::readDateStamp(*block.pomodoroTime);

    if (shared::blockAppliesToUser(block.users, block.customUsers, loginName)) {
        if (shared::isContinuousType(block.type)) {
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
