#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stillmoor::shell {

// The agent's claim to be the only one of its account and root, under the home folder.
inline constexpr std::string_view kAgentLockFile = "Library/Application Support/com.stillmoorhq.blocker/agent.lock";
// What a second agent prints before it ends with status 1.
inline constexpr std::string_view kAgentAlreadyRunningLine = "Stillmoor Blocker agent is already running";

// The whole program on this machine's real services: the role gate, then the agent until it is
// asked to end, one client exchange, or the bootstrapper. `arguments` is the argument list with
// the program path first. Returns the exit status.
int runProgram(const std::vector<std::string>& arguments);

}  // namespace stillmoor::shell
