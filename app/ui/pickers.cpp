/*
 * Turns items the user picked in the panels into block-list entry texts, each prefixed with its
 * kind, and joins several into the one text the page takes. Applications are named by bundle file
 * name and lower-cased identifier, and folders by the system's full path.
 */
#include "app/ui/pickers.h"

#include <nlohmann/json.hpp>

#include "platform/property_list.h"
#include "shared/lower_case.h"

namespace stillmoor::ui {
std::optional<std::string> applicationEntry(const std::filesystem::path& bundle) {
    std::optional<nlohmann::json> identifier;
    // The metadata list is read only when Info.plist is unreadable or not a dictionary. An
    // Info.plist without the key gives null here, and so no entry.
    if (auto info = platform::readPropertyListFile(bundle / "Contents" / "Info.plist"); info && info->is_object()) {
        identifier = info->value("CFBundleIdentifier", nlohmann::json());
    } else if (auto metadata = platform::readPropertyListFile(bundle / "Wrapper" / "iTunesMetadata.plist");
               metadata && metadata->is_object()) {
        identifier = metadata->value("softwareVersionBundleId", nlohmann::json());
    }
    if (!identifier || !identifier->is_string()) return std::nullopt;
    return "app:" + bundle.filename().string() + ":" + shared::lowerCased(identifier->get<std::string>());
}

std::string folderEntry(const std::filesystem::path& folder, const platform::Paths& paths) {
    return "folder:" + paths.systemPath(folder);
}

std::string fileEntry(const std::filesystem::path& file) { return "file:" + file.filename().string(); }

std::string joinedEntries(const std::vector<std::string>& entries) {
    std::string result;
    // For example, {"a", "b"} gives "a::b", and no entries give "".
    for (std::size_t i = 0; i < entries.size(); ++i) result += (i == 0 ? "" : "::") + entries[i];
    return result;
}

}  // namespace stillmoor::ui
