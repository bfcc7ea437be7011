#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/enforcement/password_attempts.h"
#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"
#include "platform/date.h"
#include "shared/lock_holds.h"
#include "shared/settings.h"

// Stopping a block on request: on the command line or in the settings page, by one rule.
namespace stillmoor::enforcement {

// How a stop request at `now` meets the block stored under `key`.
enum class StopRule {
    notRunning,     // it is not switched on
    unlocked,       // it may simply be switched off
    blockPassword,  // locked behind its own password: switched off with that password
    locked,         // locked any other way: not stopped on request
};
StopRule stopRule(std::string_view key, const shared::Block& block, Date now);

// Whether `given` is the password of a block locked behind its own password, as one of the
// request's `attempts`: refused while that password waits after wrong tries. A lock behind an
// empty password opens with an empty text.
PasswordTry opensBlockPassword(PasswordAttempts& attempts, const shared::Block& block, std::string_view given);

// Switches the block off at `now`: `enabled` "false" and `startTime` the minute of now; a dated
// autostart whose minute has begun is spent. Saves, runs the engine and refreshes the settings
// page. The caller has applied its stop rule and checked what it has `proven` to open the lock (the
// block's password, the settings password, the random text shown). The lock guard's refusal
// (nothing changed), or what became of the save.
engine::OperationOutcome stopBlock(const engine::OperationContext& context, const std::string& key, Date now,
                                   shared::Openings proven);

}  // namespace stillmoor::enforcement
