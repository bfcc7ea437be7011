#pragma once

#include <string>
#include <string_view>

namespace stillmoor::relay {

// Unicode lower-casing, the same in every locale.
std::string lowerCased(std::string_view text);

}  // namespace stillmoor::relay
