/*
 * Picks the process's role from its arguments, checking the agent flag before the count.
 */
#include "app/shell/roles.h"

#include <algorithm>

namespace stillmoor::shell {

Role roleOf(const std::vector<std::string>& arguments) {
    if (std::find(arguments.begin(), arguments.end(), kAgentFlag) != arguments.end()) return Role::agent;
    // An empty list also lands here.
    if (arguments.size() < 2) return Role::bootstrapper;
    return Role::client;
}

}  // namespace stillmoor::shell
