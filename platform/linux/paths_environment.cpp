#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace stillmoor::platform {

std::string currentLoginName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "user" + std::to_string(getuid());
}

Paths Paths::fromEnvironment() {
    const char* root = std::getenv("STILLMOOR_ROOT");
    return Paths(root && *root ? std::filesystem::path(root) : std::filesystem::path("/"), currentLoginName());
}

}  // namespace stillmoor::platform
