// The lock of a locked block, and the random text it or a break has typed.
#include "app/engine/lock_guard_rules.h"

#include <algorithm>

#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/random_text_length.h"
#include "shared/text_switches.h"

namespace stillmoor::engine::guard_rules {
namespace {

// Whether a lock or a break of the block, or of one of its periods, has a random text typed.
bool typesRandomText(const shared::Block& block) {
    auto randomBreak = [](std::string_view breaks) {
        return shared::breakKind(breaks) == shared::BreakKind::randomText;
    };
    return shared::lockKind(block.lock) == shared::LockKind::randomText || randomBreak(block.breaks) ||
           std::any_of(block.schedule.begin(), block.schedule.end(),
                       [&](const shared::Schedule& period) { return randomBreak(period.breaks); });
}

}  // namespace

Verdict lockVerdict(const std::string& name, const shared::Block& before, const shared::Block& after, Date now) {
    const std::string refused = lockedBlock(name);
    const shared::LockKind kind = shared::lockKind(before.lock);
    const shared::LockKind newKind = shared::lockKind(after.lock);

    // The timed ends in force. The end of either clears `lock` and `timer` alike. A switched-off
    // website & app block's timer is none: whatever switches it on empties it.
    std::optional<Date> inForce;
    std::optional<Date> timer;
    if (shared::isExactlyTrue(before.enabled) || shared::isDeviceBlockName(name))
        timer = shared::readTimedEnd(before.timer);
    if (timer && *timer > now) inForce = timer;
    if (kind == shared::LockKind::timed) {
        if (auto end = shared::readTimedEnd(before.lock); end && *end > now && (!inForce || *end > *inForce))
            inForce = end;
    }
    // A new end must lie ahead and not before one in force.
    auto endAcceptable = [&](std::optional<Date> end) { return end && *end > now && (!inForce || *end >= *inForce); };

    if (after.timer != before.timer) {
        auto end = shared::readTimedEnd(after.timer);
        if (timer && *timer > now) {
            // Emptied, as a website & app block's start empties it, what is left holds the block
            // and is judged as a whole: it must end no sooner (`openingVerdict`).
            const bool emptiedByStart = after.timer.empty() && !shared::isDeviceBlockName(name);
            if (!emptiedByStart && (!end || *end < *timer)) return refused + "its lock can't end sooner.";
        } else if (end) {
            if (!endAcceptable(end)) return refused + "its lock can't end sooner.";
            // A lock that holds until something else than time would end with it.
            if (kind != shared::LockKind::none && kind != shared::LockKind::timed)
                return refused + "its lock can't be given an end.";
        }
    }

    if (kind == shared::LockKind::none && newKind != shared::LockKind::none) {
        // A lock where there was none, as long as its end takes nothing away.
        if (newKind == shared::LockKind::timed && !endAcceptable(shared::readTimedEnd(after.lock))) {
            return refused + "its lock can't end sooner.";
        }
        if (newKind == shared::LockKind::restart && inForce) return refused + "its lock can't be changed.";
        if (newKind == shared::LockKind::delay) {
            auto record = shared::readDelayLock(after.lock);
            if (record && record->state != shared::DelayLock::State::armed)
                return refused + "its lock can't be changed.";
        }
    } else if (newKind != kind) {
        return refused + "its lock can't be changed.";
    } else if (after.lock != before.lock) {
        switch (kind) {
            case shared::LockKind::schedule:
                if (shared::scheduleLockLeadMinutes(after.lock) < shared::scheduleLockLeadMinutes(before.lock)) {
                    return refused + "its lock can't start later.";
                }
                break;
            case shared::LockKind::delay: {
                auto old = shared::readDelayLock(before.lock);
                auto record = shared::readDelayLock(after.lock);
                if (!old || !record) return refused + "its lock can't be changed.";
                if (shared::delayLockCountdownSeconds(after.lock) < shared::delayLockCountdownSeconds(before.lock)) {
                    return refused + "its delay can't be shortened.";
                }
                if (!old->switchOffWhenOver && record->switchOffWhenOver) {
                    return refused + "it can't be set to switch off when its lock ends.";
                }
                // The countdown is started by the engine's own rules, never by a change.
                if (record->state != shared::DelayLock::State::armed &&
                    stateFields(after.lock) != stateFields(before.lock)) {
                    return refused + "its lock can't be changed.";
                }
                break;
            }
            case shared::LockKind::timed: {
                auto old = shared::readTimedEnd(before.lock);
                auto end = shared::readTimedEnd(after.lock);
                if (!old || !end || *end < *old || !endAcceptable(end)) return refused + "its lock can't end sooner.";
                break;
            }
            default:
                return refused + "its lock can't be changed.";
        }
    }

    return std::nullopt;
}

Verdict randomTextVerdict(const std::string& name, const shared::Block& before, const shared::Block& after) {
    if (after.randomTextLength == before.randomTextLength) return std::nullopt;
    // The length counts only where a text of it is typed, before the change or after it.
    if (!typesRandomText(before) && !typesRandomText(after)) return std::nullopt;
    // Compared as the stop asks for them: a length that does not read asks for the usual one.
    if (shared::readRandomTextLength(after.randomTextLength) < shared::readRandomTextLength(before.randomTextLength)) {
        return lockedBlock(name) + "its random text can't get shorter.";
    }
    return std::nullopt;
}

}  // namespace stillmoor::engine::guard_rules
