#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace stillmoor::browsers {

// The folders browser files are found from, as the system names them.
struct BrowserFolders {
    std::string home;                // the user's home folder: "/Users/<login>"
    std::string applicationSupport;  // the local Application Support folder

    static BrowserFolders of(const platform::Paths& paths);
};

// The machine's files by the names the system gives them ("/Users/<login>/Library/..."), each
// reached under the root. Browser paths are built as such names by plain concatenation.
struct BrowserFiles {
    const platform::Paths& paths;
    platform::FileSystem& fileSystem;

    std::filesystem::path at(std::string_view systemPath) const { return paths.resolve(systemPath); }
    bool exists(std::string_view systemPath) const { return fileSystem.exists(at(systemPath)); }
};

// A JSON file as a whole; absent when it cannot be read, is not JSON or is larger or deeper than a
// browser's file ever is.
std::optional<nlohmann::json> readJsonFile(const BrowserFiles& files, std::string_view systemPath);

// A property list in either form, dates and data kept apart from strings (parseTypedPropertyList);
// absent when it cannot be read, is not a property list or is larger or deeper than one ever is.
std::optional<nlohmann::json> readPropertyList(const platform::FileSystem& fileSystem,
                                               const std::filesystem::path& path);

}  // namespace stillmoor::browsers
