/*
 * Reads browser files from the machine. BrowserFolders::of forms the home and Application Support
 * names from the login. The two readers cap the read and give nothing on any failure: one resolves
 * a system name under the root and parses JSON, the other parses a property list.
 */
#include "app/browsers/browser_files.h"

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/property_list.h"
#include "platform/read_limits.h"

namespace stillmoor::browsers {

BrowserFolders BrowserFolders::of(const platform::Paths& paths) {
    // The second name has no home in front. Callers prepend home for the user's copy, as
    // hasFilesInPlace does for manifests, and use it alone for the machine's copy.
    return BrowserFolders{"/Users/" + paths.loginName(), "/Library/Application Support"};
}

std::optional<nlohmann::json> readJsonFile(const BrowserFiles& files, std::string_view systemPath) {
    auto bytes = files.fileSystem.read(files.at(systemPath), platform::read_limits::kBrowserFile);
    if (!bytes) return std::nullopt;
    return platform::parseBoundedJson(*bytes, {platform::read_limits::kBrowserFile});
}

std::optional<nlohmann::json> readPropertyList(const platform::FileSystem& fileSystem,
                                               const std::filesystem::path& path) {
    auto bytes = fileSystem.read(path, platform::read_limits::kPropertyList);
    if (!bytes) return std::nullopt;
    return platform::parseTypedPropertyList(*bytes);
}

}  // namespace stillmoor::browsers
