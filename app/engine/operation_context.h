#pragma once

#include <functional>

#include "app/storage/current_settings.h"
#include "app/storage/storage_context.h"
#include "app/storage/stored_renames.h"
#include "platform/clock.h"
#include "platform/mutex.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::engine {

// What an operation that changes blocks works with: the document and the lock that serialises it
// with the engine's runs, the clock, where the document is stored, the renames the page's saves
// stored, and the steps that follow a change. The engine run needs the agent's state whole, so it
// is reached through `runEngine` only.
struct OperationContext {
    // Held across a change and the engine run that follows it. Recursive: the run takes it again.
    platform::RecursiveMutex& blockMutex;
    storage::CurrentSettings& currentSettings;
    const platform::Clock& clock;
    storage::StorageContext storage;
    // The renames stored from the settings page's saves.
    storage::StoredRenames& pageRenames;
    // One engine run outside the ticks, on the calling thread.
    std::function<void()> runEngine;
    // The settings page told that the document changed; queued on the main queue.
    std::function<void()> refreshPage;
};

OperationContext operationContext(agent::AgentState& state);

}  // namespace stillmoor::engine
