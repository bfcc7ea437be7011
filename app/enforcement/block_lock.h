#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"
#include "platform/date.h"
#include "shared/lock_holds.h"
#include "shared/settings.h"

// Starting a block behind a password or a random text. The caller has checked the request (the
// length, the password's characters, that the block may be locked); these trust it, and only the
// lock guard may still refuse one that would weaken a locked block, judging it with what the
// requester has `proven`: nothing changes then and the reason is returned. Otherwise each answers
// what became of its save.
namespace stillmoor::enforcement {

// Writes a lock into a block: its kind and what opens it.
using LockWriter = std::function<void(shared::Block&)>;
LockWriter passwordLock(std::string password);
LockWriter randomTextLock(std::int64_t length);

// What the operations below write into the block (a device block's when `device`) at `now`, the
// lock itself by `writeLock`: false where they leave the block as it is.
bool writeLockedStart(shared::Block& block, bool device, Date now, const LockWriter& writeLock);

// A website and application block: switched on, made continuous, its breaks idle, then locked.
// Saves, runs the engine and refreshes the settings page.
engine::OperationOutcome lockBlockWithPassword(const engine::OperationContext& context, const std::string& name,
                                               const std::string& password, shared::Openings proven = {});
engine::OperationOutcome lockBlockWithRandomText(const engine::OperationContext& context, const std::string& name,
                                                 std::int64_t length, shared::Openings proven = {});

// A device block: only a scheduled one is locked, and it stays scheduled; its own breaks are
// cleared and those of its schedule entries made idle. Any other device block is left as it is,
// unsaved and without an engine run.
engine::OperationOutcome lockDeviceBlockWithPassword(const engine::OperationContext& context, const std::string& name,
                                                     const std::string& password, shared::Openings proven = {});
engine::OperationOutcome lockDeviceBlockWithRandomText(const engine::OperationContext& context, const std::string& name,
                                                       std::int64_t length, shared::Openings proven = {});

}  // namespace stillmoor::enforcement
