/*
 * Answers two questions for the extension watchdog. The first is whether a user process of the
 * browser carries its family's extension-off switch, found by a case-blind search of command
 * lines. The second is whether a root-owned managed-preferences list forces the product's
 * extension in. Each call reads the machine afresh and keeps nothing.
 */
#include "app/browsers/browser_probes.h"

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "app/browsers/chromium_preferences.h"
#include "app/enforcement/process_probes.h"
#include "shared/block_text.h"
#include "shared/lower_case.h"

namespace stillmoor::browsers {
namespace {

constexpr unsigned kRootUid = 0;
// The group and other write bits of a file mode (octal 022). A file with either bit set does not
// count.
constexpr unsigned kWritableByOthers = 022;

std::string_view markerOf(CommandLineProbe probe) {
    // none never gets here, because isCommandLineClean returns first.
    return probe == CommandLineProbe::gecko ? "-safe-mode" : "--disable-extensions";
}

bool isAdministratorsOwn(const platform::FileSystem& fileSystem, const std::filesystem::path& path) {
    auto ownership = fileSystem.ownership(path);
    // Unreadable ownership, anything but a regular file, or a non-root owner also disqualify the
    // file.
    return ownership && ownership->regularFile && ownership->uid == kRootUid &&
           (ownership->mode & kWritableByOthers) == 0;
}

bool listsExtension(const nlohmann::json& list, std::string_view extensionId) {
    // An entry matches exactly or as "<id>;<address>". "<id>x" and a mere prefix of the id do not
    // match.
    const std::string withAddress = std::string(extensionId) + ";";
    return std::any_of(list.begin(), list.end(), [&](const nlohmann::json& entry) {
        const auto& text = entry.get_ref<const std::string&>();
        return text == extensionId || text.starts_with(withAddress);
    });
}

}  // namespace

const ForceInstallPolicy kChromeForceInstallPolicy{"com.google.Chrome.plist", chromium_preferences::kChromeStoreId};
const ForceInstallPolicy kEdgeForceInstallPolicy{"com.microsoft.Edge.plist", chromium_preferences::kEdgeStoreId};
const ForceInstallPolicy kBraveForceInstallPolicy{"com.brave.browser.plist", chromium_preferences::kChromeStoreId};

bool isCommandLineClean(platform::Processes& processes, const platform::Session& session, CommandLineProbe probe,
                        std::string_view applicationName) {
    if (probe == CommandLineProbe::none) return true;
    // A basic regular expression; the name goes in as it is.
    auto lines = enforcement::matchingProcessLines(processes, session, "/" + std::string(applicationName) + "\\.app/");
    if (!lines) return true;
    const std::string_view marker = markerOf(probe);
    bool suspect = false;
    bool automated = false;
    // Both flags gather over all matching lines. So the marker on one process and "playwright" on
    // another still count as clean.
    for (auto line : shared::splitBlockText(*lines, '\n')) {
        const auto lower = shared::lowerCased(line);
        suspect = suspect || lower.find(marker) != std::string::npos;
        automated = automated || lower.find("playwright") != std::string::npos;
    }
    return !suspect || automated;
}

bool isForceInstalledByPolicy(const BrowserFiles& files, const BrowserFolders& folders,
                              const ForceInstallPolicy& policy) {
    // The computer-wide /Library comes first, then the user's. Either one forcing the extension is
    // enough.
    const std::array<std::string, 2> libraries{"/Library", folders.home + "/Library"};
    for (const auto& library : libraries) {
        const auto path = files.at(library + "/Managed Preferences/" + std::string(policy.file));
        if (!isAdministratorsOwn(files.fileSystem, path)) continue;
        auto list = readPropertyList(files.fileSystem, path);
        // A list that fails to parse, or whose top is not a dictionary, is passed over for the
        // next library.
        if (!list || !list->is_object()) continue;
        const nlohmann::json* forced = chromium_preferences::stringArray(&*list, "ExtensionInstallForcelist");
        if (forced && listsExtension(*forced, policy.extensionId)) return true;
    }
    return false;
}

}  // namespace stillmoor::browsers
