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
// store.
storage::SaveResult saveRunAndRefresh(const OperationContext& context);

}  // namespace stillmoor::engine
