#pragma once

#include "app/engine/guarded_change.h"
#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"
#include "platform/date.h"

// A pause of every block asked for from outside the engine, which ends it when its time is up.
namespace stillmoor::engine {

// Pauses every block until `end` (a new pause replaces one under way), with the authority of
// whoever asks: refused by the lock guard (why), or stored, the engine run and the page refreshed,
// answering what became of the save.
OperationOutcome pauseBlocksUntil(const OperationContext& context, ChangeAuthority authority, Date end);

// Ends a pause under way; nothing to do, and success, when none is.
OperationOutcome resumeBlocks(const OperationContext& context, ChangeAuthority authority);

}  // namespace stillmoor::engine
