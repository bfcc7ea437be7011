#pragma once

#include "app/engine/operation_context.h"
#include "app/storage/settings_store.h"

namespace stillmoor::agent {
class AgentState;
}

// The steps that follow a change of the document, shared by the engine's own changes and by every
// operation that changes blocks.
namespace stillmoor::engine {

// Stores the document; what became of it.
storage::SaveResult saveSettings(const OperationContext& context);
// One engine run outside the ticks.
void runEngine(agent::AgentState& state);
// Store, run the engine once, then refresh the page (queued), in that order; what became of the
// store. In the deferred-store mode none of them: the change is left with the context's
// DeferredStore, and success is answered, as no store was tried.
storage::SaveResult saveRunAndRefresh(const OperationContext& context);
// The changes left with `deferred`, stored in one store, then the engine run once and the page
// refreshed, as saveRunAndRefresh does for one, under `context` (not in the deferred-store mode);
// what became of the store, success when none was left.
storage::SaveResult storeDeferred(const OperationContext& context, const DeferredStore& deferred);

}  // namespace stillmoor::engine
