#include "app/ui/pickers.h"

#include <nlohmann/json.hpp>

#include "app/agent/agent_state.h"
#include "app/ui/page_script.h"
#include "app/ui/view_controller.h"
#include "platform/property_list.h"
#include "shared/lower_case.h"
#include "shared/product.h"

namespace stillmoor::ui {
namespace {

std::filesystem::path ownBundle(const std::filesystem::path& applications) {
    return applications / (std::string(shared::kApplicationName) + ".app");
}

}  // namespace

std::optional<std::string> applicationEntry(const std::filesystem::path& bundle) {
    std::optional<nlohmann::json> identifier;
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
    for (std::size_t i = 0; i < entries.size(); ++i) result += (i == 0 ? "" : "::") + entries[i];
    return result;
}

void ViewController::showPicker(const std::string& promiseId, Pick pick, ItemReader entry) {
    const bool folders = pick == Pick::folders;
    const bool applications = pick == Pick::applications;
    services_.panels.beginOpenPanel(
        {.canChooseFiles = !folders,
         .canChooseDirectories = folders,
         .allowsMultipleSelection = true,
         .allowedFileTypes = applications ? std::vector<std::string>{"app", "APP"} : std::vector<std::string>{},
         .directory = links_.applicationsDirectory,
         .withheld = applications ? std::vector{ownBundle(links_.applicationsDirectory)}
                                  : std::vector<std::filesystem::path>{}},
        whileAlive([this, promiseId, entry = std::move(entry)](const platform::OpenPanelResult& result) {
            // A cancelled panel leaves the promise unanswered.
            if (result.response != platform::PanelResponse::ok) return;
            std::vector<std::string> entries;
            for (const auto& path : result.paths) {
                if (auto made = entry(path)) entries.push_back(std::move(*made));
            }
            evaluate(resolvePromiseWithText(promiseId, joinedEntries(entries)));
        }));
}

void ViewController::pickApplications(const std::string& promiseId) {
    // Stillmoor Blocker is never offered to block: it would turn on its own command line and window.
    // The panel greys out its bundle; a copy kept elsewhere is known by its identifier.
    showPicker(promiseId, Pick::applications, [](const std::filesystem::path& bundle) {
        auto entry = applicationEntry(bundle);
        if (entry && entry->ends_with(":" + std::string(shared::kBundleIdentifier)))
            return std::optional<std::string>();
        return entry;
    });
}

void ViewController::pickFolders(const std::string& promiseId) {
    showPicker(promiseId, Pick::folders, [&paths = agent_.platform.paths](const std::filesystem::path& folder) {
        return std::optional(folderEntry(folder, paths));
    });
}

void ViewController::pickFiles(const std::string& promiseId) {
    showPicker(promiseId, Pick::files,
               [](const std::filesystem::path& file) { return std::optional(fileEntry(file)); });
}

}  // namespace stillmoor::ui
