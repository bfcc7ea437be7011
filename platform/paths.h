#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace stillmoor::platform {

// Every absolute path the system names ("/Library/Application Support", "/Applications",
// "/Users", "/tmp", ...) lies under one root folder that stands for "/".
class Paths {
public:
    Paths(std::filesystem::path root, std::string loginName);

    // Root from STILLMOOR_ROOT (else "/"), login name of the running user.
    static Paths fromEnvironment();

    const std::filesystem::path& root() const { return root_; }
    const std::string& loginName() const { return loginName_; }

    // "/Library/Application Support" -> <root>/Library/Application Support.
    std::filesystem::path resolve(std::string_view absolutePath) const;

    // The inverse of resolve: a path below the root as the system names it ("/Applications/..."),
    // any other path unchanged.
    std::string systemPath(const std::filesystem::path& path) const;

    // <root>/Users/<login name>.
    std::filesystem::path home() const;

    // The shared data folder: <root>/Library/Application Support/Stillmoor, with any symbolic
    // link on the way resolved where it leads to the folder (as written where it does not).
    std::filesystem::path sharedFolder() const;

private:
    std::filesystem::path root_;
    std::string loginName_;
};

}  // namespace stillmoor::platform
