/*
 * The steps after a document change: a save through the context's storage, one requested engine
 * run, and the save-run-refresh sequence, which a DeferredStore on the context replaces.
 */
#include "app/engine/change_steps.h"

#include "app/engine/block_engine.h"

namespace stillmoor::engine {

storage::SaveResult saveSettings(const OperationContext& context) {
    auto storage = context.storage;
    return storage::saveSettings(storage);
}

void runEngine(agent::AgentState& state) { runBlockEngine(state, EngineRunReason::requested); }

storage::SaveResult saveRunAndRefresh(const OperationContext& context) {
    if (context.deferred) {
        // In deferred mode only leave() is called. Nothing is saved or run, and a default result
        // is returned.
        context.deferred->leave();
        return {};
    }
    auto saved = saveSettings(context);
    context.runEngine();
    context.refreshPage();
    return saved;
}

storage::SaveResult storeDeferred(const OperationContext& context, const DeferredStore& deferred) {
    // Nothing left means no save, run or refresh.
    if (deferred.changes() == 0) return {};
    return saveRunAndRefresh(context);
}

}  // namespace stillmoor::engine
