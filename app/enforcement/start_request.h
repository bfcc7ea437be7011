#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/enforcement/block_start.h"
#include "app/engine/operation_outcome.h"
#include "platform/date.h"
#include "shared/lock_holds.h"
#include "shared/settings.h"

// A start asked for by a person: on the command line or in the settings page. One rule decides
// whether the block may be started that way, whoever asks; the start or lock operation then
// carries it out.
namespace stillmoor::enforcement {

struct StartRequest {
    enum class Lock {
        none,        // started with no lock
        asIs,        // started with the type and lock it has
        timed,       // locked (a device block: active) for `minutes`
        password,    // locked behind `password`
        randomText,  // locked behind typing `length` random characters
    };
    Lock lock = Lock::none;
    std::int64_t minutes = 0;
    std::int64_t length = 0;
    std::string password;

    static StartRequest noLock() { return {}; }
    static StartRequest asIs() { return of(Lock::asIs); }
    static StartRequest timedFor(std::int64_t minutes) {
        auto request = of(Lock::timed);
        request.minutes = minutes;
        return request;
    }
    static StartRequest behindPassword(std::string password) {
        auto request = of(Lock::password);
        request.password = std::move(password);
        return request;
    }
    static StartRequest behindRandomText(std::int64_t length) {
        auto request = of(Lock::randomText);
        request.length = length;
        return request;
    }
    // A timed lock of `value` minutes, or a random text of `value` characters, as typed; absent
    // when `value` is no number. As the command line has always read them, 0 minutes ask for the
    // start with no lock and -1 for the start as the block is set up, and are judged as those.
    static std::optional<StartRequest> ofTypedNumber(Lock lock, std::string_view value);

private:
    static StartRequest of(Lock lock) {
        StartRequest request;
        request.lock = lock;
        return request;
    }
};

// Refusals, one sentence each, as the command line words them after "Error: ".
inline constexpr std::string_view kLockParametersInvalid = "Lock parameters are invalid.";
inline constexpr std::string_view kAlreadyStarted = "This block is already started.";
inline constexpr std::string_view kDeviceCannotStart =
    "This block is already started or can't be started without a lock.";
inline constexpr std::string_view kDeviceCannotLock =
    "This block is already started or can't be locked with this lock.";
inline constexpr std::string_view kDeviceLockNeedsSchedule =
    "This block can't be started with this lock: only a device block on a schedule takes a password or random "
    "text.";
inline constexpr std::string_view kLockAlreadySet = "A lock is already set for this block.";
inline constexpr std::string_view kLockNotLonger = "Lock duration must be longer than currently set.";
inline constexpr std::string_view kRandomTextLength =
    "The new random text length needs to be a number between 1 and 5000.";
inline constexpr std::string_view kPasswordCharacters = "Your password can not contain \\, ', or \".";
inline constexpr std::string_view kStoredEndPassed =
    "The end stored for the block has passed: start it for a set time.";

// Why a block as it stands takes no start of one kind, whatever the request carries beside it.
struct StartRefusal {
    std::string reply;   // as the command line answers: one of the refusals above, or the lock guard's
    std::string reason;  // what the settings page shows: which start, and why it is not taken
};

// Whether the block stored under `key` (its full name) in `settings` takes a start of the kind
// `lock` at `now`, as it stands: absent when it does, else why not. This is the whole answer: what
// the kind of block allows, an end the start would keep that has passed (the engine would end the
// block at once), and the lock guard's verdict on the start, whose reason the command line and the
// page both give. A start taken is made, unless what the request carries is refused: a timed end
// no later than one running, a password or a random-text length that a held lock would not keep,
// a length or password no start takes. The start judges by this, and the settings page is told it
// for each block, so that it offers only the starts that are taken. The guard judges with what the
// requester has `proven`: the settings password lets a start change a lock of its own.
std::optional<StartRefusal> startRefusal(const shared::Settings& settings, const std::string& key,
                                         StartRequest::Lock lock, Date now, shared::Openings proven = {});

// Starts the block stored under `key` (its full name) as `request` asks, at `now`, when the block
// as it stands allows that start: absent when it started, otherwise why not (one of the refusals
// above, or the lock guard's; for the settings page, the reason of `startRefusal` in place of its
// reply), with what became of its save. A key no block has is refused as an invalid name, a timed
// start of less than a minute as invalid. Judged and made with what the requester has `proven`, as
// `startRefusal` judges.
engine::OperationOutcome requestStart(const StartContext& context, StartSource source, const std::string& key,
                                      const StartRequest& request, Date now, shared::Openings proven = {});

}  // namespace stillmoor::enforcement
