#pragma once

#include <optional>
#include <string>

namespace stillmoor::platform {

// The user id of the account named `name`; absent when there is none.
std::optional<unsigned> userIdOf(const std::string& name);

// The machine's host name; absent when it has none.
std::optional<std::string> hostComputerName();

}  // namespace stillmoor::platform
