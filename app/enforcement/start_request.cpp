#include "app/enforcement/start_request.h"

#include "app/enforcement/block_lock.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/random_text_length.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {
namespace {

using Lock = StartRequest::Lock;
using Refusal = std::optional<std::string>;
using engine::OperationOutcome;

constexpr std::string_view kNoSuchBlock = "Invalid block name. Note that block names are case-sensitive.";

Refusal refusal(std::string_view text) { return std::string(text); }
OperationOutcome refused(std::string_view text) { return OperationOutcome::refused(std::string(text)); }

bool isOff(const shared::Block& block) { return !shared::isNotFalse(block.enabled); }
bool isScheduledAndOff(const shared::Block& block) { return block.type == shared::kScheduledType && isOff(block); }

// Whether a timed lock (or device period) written in `stamp` lets a new end of `end` be set: a
// running one only when the end as it would be written is later.
Refusal timedEndRefusal(const shared::Block& block, std::string_view stamp, Date end, bool mayStartOtherwise) {
    if (shared::splitBlockText(stamp).size() == 5) {
        auto current = shared::readDateStamp(stamp);
        auto written = shared::readDateStamp(timedEndStamp(end));
        if (!current || !written) return refusal(kLockParametersInvalid);
        if (*written > *current || isOff(block)) return std::nullopt;
        return refusal(kLockNotLonger);
    }
    if (mayStartOtherwise) return std::nullopt;
    return refusal(kLockAlreadySet);
}

bool hasPasswordBreakingCharacter(const std::string& password) {
    return password.find_first_of("\\\"'") != std::string::npos;
}

OperationOutcome startWebsiteAndAppBlock(const StartContext& context, StartSource source, const std::string& key,
                                         const shared::Block& block, const StartRequest& request, Date now) {
    const bool mayLock = isOff(block) || block.lock == shared::kNoLock;
    switch (request.lock) {
        case Lock::none:
            if (!isOff(block)) return refused(kAlreadyStarted);
            return startBlock(context, source, key, now, kStartWithNoLock);
        case Lock::asIs:
            return startBlock(context, source, key, now, kStartAsIs);
        case Lock::timed: {
            auto end = shared::tryDateAdding(now, request.minutes, CalendarUnit::minute);
            if (!end) return refused(kLockParametersInvalid);
            if (auto refusal = timedEndRefusal(block, block.lock, *end, mayLock))
                return OperationOutcome::refused(std::move(*refusal));
            return startBlock(context, source, key, *end, request.minutes);
        }
        case Lock::randomText:
            if (!mayLock) return refused(kLockAlreadySet);
            if (!shared::randomTextLengthFits(request.length)) return refused(kRandomTextLength);
            return lockBlockWithRandomText(context.operation, key, request.length);
        case Lock::password:
            if (!mayLock) return refused(kLockAlreadySet);
            if (hasPasswordBreakingCharacter(request.password)) return refused(kPasswordCharacters);
            return lockBlockWithPassword(context.operation, key, request.password);
    }
    return refused(kLockParametersInvalid);
}

OperationOutcome startDeviceBlockAsRequested(const StartContext& context, StartSource source, const std::string& key,
                                             const shared::Block& block, const StartRequest& request, Date now) {
    const bool mayLock = isScheduledAndOff(block) || block.lock == shared::kNoLock;
    switch (request.lock) {
        case Lock::none:
        case Lock::asIs:
            if (!isScheduledAndOff(block)) return refused(kDeviceCannotStart);
            return enforcement::startDeviceBlock(context, source, key, now,
                                                 request.lock == Lock::none ? kStartWithNoLock : kStartAsIs);
        case Lock::timed: {
            auto end = shared::tryDateAdding(now, request.minutes, CalendarUnit::minute);
            if (!end) return refused(kLockParametersInvalid);
            const bool mayStart = isOff(block) || (block.type == shared::kContinuousType && block.timer.empty()) ||
                                  (block.type == shared::kScheduledType && block.lock == shared::kNoLock);
            if (auto refusal = timedEndRefusal(block, block.timer, *end, mayStart))
                return OperationOutcome::refused(std::move(*refusal));
            return enforcement::startDeviceBlock(context, source, key, *end, request.minutes);
        }
        case Lock::randomText:
            if (!mayLock) return refused(kDeviceCannotLock);
            // The lock operation leaves any other device block as it is.
            if (block.type != shared::kScheduledType) return refused(kDeviceLockNeedsSchedule);
            if (!shared::randomTextLengthFits(request.length)) return refused(kRandomTextLength);
            return lockDeviceBlockWithRandomText(context.operation, key, request.length);
        case Lock::password:
            if (!mayLock) return refused(kDeviceCannotLock);
            if (block.type != shared::kScheduledType) return refused(kDeviceLockNeedsSchedule);
            if (hasPasswordBreakingCharacter(request.password)) return refused(kPasswordCharacters);
            return lockDeviceBlockWithPassword(context.operation, key, request.password);
    }
    return refused(kLockParametersInvalid);
}

}  // namespace

std::optional<StartRequest> StartRequest::ofTypedNumber(Lock lock, std::string_view value) {
    // A length too long to read is a length too long, not an unreadable one.
    const auto number =
        lock == Lock::randomText ? shared::parseSaturatingInteger(value) : shared::parseBlockInteger(value);
    if (!number) return std::nullopt;
    return lock == Lock::randomText ? behindRandomText(*number) : timedFor(*number);
}

OperationOutcome requestStart(const StartContext& context, StartSource source, const std::string& key,
                              const StartRequest& request, Date now) {
    // The block is judged as it stands when the start is made, not as it stood before.
    platform::MutexLock lock(context.operation.blockMutex);
    const auto settings = context.operation.currentSettings.copy();
    if (!settings) return refused(kNoSuchBlock);
    const auto block = settings->blocks.find(key);
    if (block == settings->blocks.end()) return refused(kNoSuchBlock);
    if (shared::isDeviceBlockName(key))
        return startDeviceBlockAsRequested(context, source, key, block->second, request, now);
    return startWebsiteAndAppBlock(context, source, key, block->second, request, now);
}

}  // namespace stillmoor::enforcement
