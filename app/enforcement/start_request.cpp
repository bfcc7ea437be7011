#include "app/enforcement/start_request.h"

#include "app/enforcement/block_lock.h"
#include "app/engine/lock_guard.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/lock_holds.h"
#include "shared/random_text_length.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {
namespace {

using Lock = StartRequest::Lock;
using engine::OperationOutcome;

constexpr std::string_view kNoSuchBlock = "Invalid block name. Note that block names are case-sensitive.";

OperationOutcome refused(std::string_view text) { return OperationOutcome::refused(std::string(text)); }

bool isOff(const shared::Block& block) { return !shared::isNotFalse(block.enabled); }
bool isScheduledAndOff(const shared::Block& block) { return block.type == shared::kScheduledType && isOff(block); }

// What the settings page says beside a start that is not taken.
constexpr std::string_view kRunningReason = "The block is running already.";
constexpr std::string_view kLockedReason = "The block is running and locked already.";
constexpr std::string_view kDeviceStartsTimedReason =
    "A device block that is not on a schedule starts only for a set time.";
constexpr std::string_view kDeviceLockReason = "Only a device block on a schedule takes a password or random text.";
constexpr std::string_view kStoredEndReason = "The end stored for the block does not read as a date.";

std::optional<StartRefusal> refusedAs(std::string_view reply, std::string_view reason) {
    return StartRefusal{std::string(reply), std::string(reason)};
}

// The stamp of the timed end that a timed start replaces: a device block's period, any other
// block's lock.
const std::string& timedStamp(const std::string& key, const shared::Block& block) {
    return shared::isDeviceBlockName(key) ? block.timer : block.lock;
}

// Whether a timed end is written in `stamp` as the engine reads one: a text of the timed kind whose
// first five fields of five or more are its minute. It may still not read as a date.
bool holdsTimedEnd(std::string_view stamp) {
    return shared::lockKind(stamp) == shared::LockKind::timed && shared::splitBlockText(stamp).size() >= 5;
}

// Whether the block's `lock` holds it at `now` as it runs, read as the engine, the guard and the
// stop read it: a text that reads as no lock holds nothing. Its `timer` is left out: a website &
// app block's start empties it, and a device block's is judged apart.
bool lockTextHolds(const std::string& key, const shared::Block& block, Date now) {
    shared::Block running = block;
    running.enabled = "true";
    running.timer.clear();
    return shared::readLock(key, running, now).lock.held;
}

std::optional<StartRefusal> websiteAndAppRefusal(const std::string& key, const shared::Block& block, Lock lock,
                                                 Date now) {
    const bool mayLock = isOff(block) || !lockTextHolds(key, block, now);
    switch (lock) {
        case Lock::none:
            if (!isOff(block)) return refusedAs(kAlreadyStarted, kRunningReason);
            return std::nullopt;
        case Lock::asIs:
            return std::nullopt;
        case Lock::timed:
            if (holdsTimedEnd(block.lock)) {
                if (!shared::readTimedEnd(block.lock)) return refusedAs(kLockParametersInvalid, kStoredEndReason);
                return std::nullopt;
            }
            if (!mayLock) return refusedAs(kLockAlreadySet, kLockedReason);
            return std::nullopt;
        case Lock::randomText:
        case Lock::password:
            if (!mayLock) return refusedAs(kLockAlreadySet, kLockedReason);
            return std::nullopt;
    }
    return refusedAs(kLockParametersInvalid, kLockParametersInvalid);
}

std::optional<StartRefusal> deviceRefusal(const std::string& key, const shared::Block& block, Lock lock, Date now) {
    const bool scheduled = block.type == shared::kScheduledType;
    const bool lockHolds = lockTextHolds(key, block, now);
    switch (lock) {
        case Lock::none:
        case Lock::asIs:
            if (isScheduledAndOff(block)) return std::nullopt;
            return refusedAs(kDeviceCannotStart, isOff(block) ? kDeviceStartsTimedReason : kRunningReason);
        case Lock::timed: {
            if (holdsTimedEnd(block.timer)) {
                if (!shared::readTimedEnd(block.timer)) return refusedAs(kLockParametersInvalid, kStoredEndReason);
                return std::nullopt;
            }
            // A `timer` that reads as no period holds none, as the engine and the stop read it.
            const bool noPeriod = !shared::readTimedEnd(block.timer);
            const bool mayStart =
                isOff(block) || (block.type == shared::kContinuousType && noPeriod) || (scheduled && !lockHolds);
            if (!mayStart) return refusedAs(kLockAlreadySet, kLockedReason);
            return std::nullopt;
        }
        case Lock::randomText:
        case Lock::password:
            if (!isScheduledAndOff(block) && lockHolds)
                return refusedAs(kDeviceCannotLock, scheduled ? kLockedReason : kDeviceLockReason);
            // The lock operation would leave any other device block as it is.
            if (!scheduled) return refusedAs(kDeviceLockNeedsSchedule, kDeviceLockReason);
            return std::nullopt;
    }
    return refusedAs(kLockParametersInvalid, kLockParametersInvalid);
}

// What the start `request` writes into the block, as the operation that carries it out writes it,
// a timed start ending at `end`: false where it leaves the block as it is.
bool writeRequestedStart(shared::Block& block, bool device, const StartRequest& request, Date now, Date end) {
    switch (request.lock) {
        case Lock::none:
            return writeStart(block, device, now, kStartWithNoLock, "");
        case Lock::asIs:
            return writeStart(block, device, now, kStartAsIs, "");
        case Lock::timed:
            return writeStart(block, device, now, request.minutes, timedEndStamp(end));
        case Lock::password:
            return writeLockedStart(block, device, now, passwordLock(request.password));
        case Lock::randomText:
            return writeLockedStart(block, device, now, randomTextLock(request.length));
    }
    return false;
}

// Any password, for a block that has none of its own to keep.
constexpr std::string_view kAnyPassword = "password";

// The start of the kind `lock` with what it carries chosen as the block's lock keeps it best, so
// that what is judged is the start and not what it carries: the block's own password, the longest
// random text; a timed start's end comes apart (`laterThanEveryEnd`).
StartRequest keptRequest(const shared::Block& block, Lock lock) {
    switch (lock) {
        case Lock::none:
            return StartRequest::noLock();
        case Lock::asIs:
            return StartRequest::asIs();
        case Lock::timed:
            return StartRequest::timedFor(1);
        case Lock::password:
            return StartRequest::behindPassword(block.password.empty() ? std::string(kAnyPassword) : block.password);
        case Lock::randomText:
            return StartRequest::behindRandomText(shared::kLongestRandomText);
    }
    return StartRequest::noLock();
}

// A day after every end the block holds at `now`: a lock ending then ends no sooner than any.
Date laterThanEveryEnd(const std::string& key, const shared::Block& block, Date now) {
    Date latest = now;
    for (const auto* text : {&block.lock, &block.timer}) {
        if (auto end = shared::readTimedEnd(*text); end && *end > latest) latest = *end;
    }
    if (auto until = shared::readLock(key, block, now).lock.until; until && *until > latest) latest = *until;
    return latest.plusSeconds(24 * 60 * 60);
}

// Whether the block holds an end that has passed where its start keeps one: a device block's
// period, any other block's timed lock. The engine would end the block as soon as it started.
bool keepsPassedEnd(const std::string& key, const shared::Block& started, Date now) {
    const auto end = shared::readTimedEnd(timedStamp(key, started));
    return end && *end <= now;
}

bool hasPasswordBreakingCharacter(const std::string& password) {
    return password.find_first_of("\\\"'") != std::string::npos;
}

// Carries out a start that `startRefusal` took, once what the request carries is checked too.
OperationOutcome startTaken(const StartContext& context, StartSource source, const std::string& key,
                            const shared::Block& block, const StartRequest& request, Date end, Date now,
                            shared::Openings proven) {
    const bool device = shared::isDeviceBlockName(key);
    switch (request.lock) {
        case Lock::none:
        case Lock::asIs: {
            const auto minutes = request.lock == Lock::none ? kStartWithNoLock : kStartAsIs;
            if (device) return startDeviceBlock(context, source, key, now, minutes, proven);
            return startBlock(context, source, key, now, minutes, proven);
        }
        case Lock::timed: {
            // A running timed end is only made later.
            const std::string& stamp = timedStamp(key, block);
            if (holdsTimedEnd(stamp) && !isOff(block)) {
                const auto current = shared::readTimedEnd(stamp);
                const auto written = shared::readDateStamp(timedEndStamp(end));
                if (!current || !written) return refused(kLockParametersInvalid);
                if (*written <= *current) return refused(kLockNotLonger);
            }
            if (device) return startDeviceBlock(context, source, key, end, request.minutes, proven);
            return startBlock(context, source, key, end, request.minutes, proven);
        }
        case Lock::randomText:
            if (!shared::randomTextLengthFits(request.length)) return refused(kRandomTextLength);
            if (device) return lockDeviceBlockWithRandomText(context.operation, key, request.length, proven);
            return lockBlockWithRandomText(context.operation, key, request.length, proven);
        case Lock::password:
            if (hasPasswordBreakingCharacter(request.password)) return refused(kPasswordCharacters);
            if (device) return lockDeviceBlockWithPassword(context.operation, key, request.password, proven);
            return lockBlockWithPassword(context.operation, key, request.password, proven);
    }
    return refused(kLockParametersInvalid);
}

}  // namespace

std::optional<StartRequest> StartRequest::ofTypedNumber(Lock lock, std::string_view value) {
    // A length too long to read is a length too long, not an unreadable one.
    const auto number =
        lock == Lock::randomText ? shared::parseSaturatingInteger(value) : shared::parseBlockInteger(value);
    if (!number) return std::nullopt;
    if (lock == Lock::randomText) return behindRandomText(*number);
    if (*number == kStartWithNoLock) return noLock();
    if (*number == kStartAsIs) return asIs();
    return timedFor(*number);
}

OperationOutcome requestStart(const StartContext& context, StartSource source, const std::string& key,
                              const StartRequest& request, Date now, shared::Openings proven) {
    // The block is judged as it stands when the start is made, not as it stood before.
    platform::MutexLock lock(context.operation.blockMutex);
    const auto settings = context.operation.currentSettings.copy();
    if (!settings) return refused(kNoSuchBlock);
    const auto found = settings->blocks.find(key);
    if (found == settings->blocks.end()) return refused(kNoSuchBlock);
    const shared::Block& block = found->second;
    // An end the calendar cannot hold is no end, whatever holds the block; nor one not ahead.
    Date end = now;
    if (request.lock == Lock::timed) {
        auto later =
            request.minutes >= 1 ? shared::tryDateAdding(now, request.minutes, CalendarUnit::minute) : std::nullopt;
        if (!later) return refused(kLockParametersInvalid);
        end = *later;
    }
    if (auto refusal = startRefusal(*settings, key, request.lock, now, proven)) {
        // The command line answers in its own words; the page says which start and why.
        return source == StartSource::page ? OperationOutcome::refused(std::move(refusal->reason))
                                           : refused(refusal->reply);
    }
    return startTaken(context, source, key, block, request, end, now, proven);
}

std::optional<StartRefusal> startRefusal(const shared::Settings& settings, const std::string& key,
                                         StartRequest::Lock lock, Date now, shared::Openings proven) {
    const auto found = settings.blocks.find(key);
    if (found == settings.blocks.end()) return refusedAs(kNoSuchBlock, kNoSuchBlock);
    const shared::Block& block = found->second;
    const bool device = shared::isDeviceBlockName(key);
    if (auto refusal = device ? deviceRefusal(key, block, lock, now) : websiteAndAppRefusal(key, block, lock, now))
        return refusal;

    // A start changes no other block and no list.
    const shared::Settings before = engine::blockAlone(settings, key);
    shared::Settings after = before;
    shared::Block& started = after.blocks.at(key);
    if (!writeRequestedStart(started, device, keptRequest(block, lock), now, laterThanEveryEnd(key, block, now)))
        return std::nullopt;
    if (keepsPassedEnd(key, started, now)) return refusedAs(kStoredEndPassed, kStoredEndPassed);
    auto decision = engine::lockGuard(before, after, now, engine::ChangeAuthority::operation, proven);
    if (!decision.document) return StartRefusal{decision.refusal, std::move(decision.refusal)};
    return std::nullopt;
}

}  // namespace stillmoor::enforcement
