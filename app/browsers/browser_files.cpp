#include "app/browsers/browser_files.h"

#include "platform/property_list.h"

namespace stillmoor::browsers {

BrowserFolders BrowserFolders::of(const platform::Paths& paths) {
    return BrowserFolders{"/Users/" + paths.loginName(), "/Library/Application Support"};
}

std::optional<nlohmann::json> readJsonFile(const BrowserFiles& files, std::string_view systemPath) {
    auto bytes = files.fileSystem.read(files.at(systemPath));
    if (!bytes) return std::nullopt;
    auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

std::optional<nlohmann::json> readPropertyList(const platform::FileSystem& fileSystem,
                                               const std::filesystem::path& path) {
    auto bytes = fileSystem.read(path);
    if (!bytes) return std::nullopt;
    return platform::parseTypedPropertyList(*bytes);
}

}  // namespace stillmoor::browsers
