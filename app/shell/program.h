#pragma once

#include <string>
#include <vector>

namespace stillmoor::shell {

// The whole program on this machine's real services: the role gate, then the agent until it is
// asked to end, one client exchange, or the bootstrapper. `arguments` is the argument list with
// the program path first. Returns the exit status.
int runProgram(const std::vector<std::string>& arguments);

}  // namespace stillmoor::shell
