#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date.h"

namespace stillmoor::shell {

class AgentState;

// The block operations commands hand over to. Each saves the settings, runs the engine and
// refreshes the settings page itself.
void startBlockOperation(AgentState& state, std::string_view source, const std::string& key, Date end,
                         std::int64_t minutes);
void startDeviceBlockOperation(AgentState& state, std::string_view source, const std::string& key, Date end,
                               std::int64_t minutes);
void lockBlockWithRandomTextOperation(AgentState& state, const std::string& key, std::int64_t length);
void lockBlockWithPasswordOperation(AgentState& state, const std::string& key, const std::string& password);
void lockDeviceBlockWithRandomTextOperation(AgentState& state, const std::string& key, std::int64_t length);
void lockDeviceBlockWithPasswordOperation(AgentState& state, const std::string& key, const std::string& password);
void startDelayBreakOperation(AgentState& state, const std::string& name);
void stopDelayBreakOperation(AgentState& state, const std::string& name);
void startRandomTextUnblockOperation(AgentState& state, const std::string& name);
void stopRandomTextBreakOperation(AgentState& state, const std::string& name);

}  // namespace stillmoor::shell
