#pragma once

#include <string>

#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"

// Starting the countdown of a delay lock, which the engine then holds the block locked through and
// ends: the one change of a lock's state made outside the engine, with its own authority in the
// lock guard.
namespace stillmoor::engine {

// Starts, at now, the countdown of the delay lock of the running block stored under `name`: the
// record's state becomes "delay" and its end now plus the lock's delay. Refused, with one sentence
// for the user, when there is no such block, it is not running, its lock is no delay lock, or its
// countdown has started or is over; otherwise the document is saved, the engine runs and the page
// is refreshed, and the answer is what became of the save.
OperationOutcome startDelayLockCountdown(const OperationContext& context, const std::string& name);

}  // namespace stillmoor::engine
