#include <cstdlib>

#include "platform/paths.h"
#include "platform/session.h"

namespace stillmoor::platform {

Paths Paths::fromEnvironment() {
    const char* root = std::getenv("STILLMOOR_ROOT");
    return Paths(root && *root ? std::filesystem::path(root) : std::filesystem::path("/"), currentLoginName());
}

}  // namespace stillmoor::platform
