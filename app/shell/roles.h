#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stillmoor::shell {

// The argument that makes the process the agent, compared exactly with each argument.
inline constexpr std::string_view kAgentFlag = "-agent";

enum class Role {
    agent,         // "-agent" anywhere in the arguments, the program path included
    bootstrapper,  // the program path alone
    client,        // anything else: the arguments go to the running agent
};

// `arguments` is the whole argument list, the program path first.
Role roleOf(const std::vector<std::string>& arguments);

}  // namespace stillmoor::shell
