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

// Changes made in the deferred-store mode of an operation's context: each operation leaves its
// store, its engine run and its page refresh here instead of making them, and whoever holds it
// makes them once for all the changes left (storeDeferred), under blockMutex from the first change
// to that store. The command line's changes given together share one store so.
class DeferredStore {
public:
    // An operation made a change and left its store here.
    void leave() { ++changes_; }
    // How many changes were left here.
    int changes() const { return changes_; }

private:
    int changes_ = 0;
};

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
    // Set in the deferred-store mode: where a change leaves its store. Null: each change is stored
    // as it is made.
    DeferredStore* deferred = nullptr;
};

OperationContext operationContext(agent::AgentState& state);
// The same in the deferred-store mode, the changes' stores left with `deferred`.
OperationContext deferredOperationContext(agent::AgentState& state, DeferredStore& deferred);

}  // namespace stillmoor::engine
