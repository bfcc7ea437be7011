#include <cstdlib>

#include "platform/paths.h"
#include "platform/session.h"

namespace stillmoor::platform {

Paths Paths::fromEnvironment() {
    const char* root = std::getenv("STILLMOOR_ROOT");
    std::filesystem::path chosen = root && *root ? std::filesystem::path(root) : std::filesystem::path("/");
    // Resolved once, here: links on the way to the root are the user's choice, while every name
    // inside it is opened without following a link (the database files among them).
    std::error_code error;
    auto resolved = std::filesystem::canonical(chosen, error);
    return Paths(error ? chosen : resolved, currentLoginName());
}

}  // namespace stillmoor::platform
