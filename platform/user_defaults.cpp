#include "platform/user_defaults.h"

namespace stillmoor::platform {

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace stillmoor::platform
