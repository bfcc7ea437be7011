#include "app/shell/command_operations.h"

#include "app/shell/agent_state.h"

// The block operations are not part of this build yet.
namespace stillmoor::shell {

void startBlockOperation(AgentState&, std::string_view, const std::string&, Date, std::int64_t) {}
void startDeviceBlockOperation(AgentState&, std::string_view, const std::string&, Date, std::int64_t) {}
void lockBlockWithRandomTextOperation(AgentState&, const std::string&, std::int64_t) {}
void lockBlockWithPasswordOperation(AgentState&, const std::string&, const std::string&) {}
void lockDeviceBlockWithRandomTextOperation(AgentState&, const std::string&, std::int64_t) {}
void lockDeviceBlockWithPasswordOperation(AgentState&, const std::string&, const std::string&) {}
void startDelayBreakOperation(AgentState&, const std::string&) {}
void stopDelayBreakOperation(AgentState&, const std::string&) {}
void startRandomTextUnblockOperation(AgentState&, const std::string&) {}
void stopRandomTextBreakOperation(AgentState&, const std::string&) {}

}  // namespace stillmoor::shell
