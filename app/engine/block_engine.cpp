#include "app/engine/block_engine.h"

#include <mutex>

#include "app/shell/agent_state.h"

namespace stillmoor::engine {

void runBlockEngine(shell::AgentState& state, bool, bool) {
    std::lock_guard lock(state.blockMutex);
    state.outputs.publish(std::make_shared<const EngineOutputs>());
}

}  // namespace stillmoor::engine
