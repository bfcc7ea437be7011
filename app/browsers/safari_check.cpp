/*
 * Derives the Safari extension status code kept in the browser state. From Safari 17 on, status
 * reads the container's Extensions.plist and judges the entry with containerStatus; only when that
 * entry is usable does profilesStatus scan each profile's list. Before 17, status returns the
 * value that receiveSafariExtensionState last stored as 1 or 0. safariMajorVersion reads Safari's
 * Info.plist to choose between these two paths.
 */
#include "app/browsers/safari_check.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/browsers/browser_tables.h"
#include "platform/property_list.h"
#include "shared/block_text.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kSafariFolder = "/Library/Containers/com.apple.Safari/Data/Library/Safari";

// The extension's entry in one of Safari's lists; a list or entry of another shape has none.
const Json* safariEntry(const Json& list) {
    if (!list.is_object()) return nullptr;
    auto entry = list.find(std::string(kSafariExtensionListKey));
    return entry != list.end() && entry->is_object() ? &*entry : nullptr;
}

bool holdsTrue(const Json& entry, const char* key) {
    auto value = entry.find(key);
    // Only a true boolean counts; a missing key or a value of another type is false.
    return value != entry.end() && value->is_boolean() && value->get<bool>();
}

// A dictionary from origin pattern to the date it was granted or revoked.
const Json* originDates(const Json& entry, const char* key) {
    auto value = entry.find(key);
    if (value == entry.end() || !value->is_object()) return nullptr;
    // A single value that isPropertyListDate rejects discards the whole dictionary.
    bool allDates = std::all_of(value->begin(), value->end(), platform::isPropertyListDate);
    return allDates ? &*value : nullptr;
}

std::int64_t containerStatus(const Json& list) {
    const Json* entry = safariEntry(list);
    // An empty entry counts as off, the same as a missing one.
    if (!entry || entry->empty() || !holdsTrue(*entry, "Enabled")) return kSafariExtensionOff;
    if (!holdsTrue(*entry, "AllowInPrivateBrowsing")) return kSafariPrivateBrowsingDenied;
    const Json* granted = originDates(*entry, "GrantedPermissionOrigins");
    if (!granted || !granted->contains("http://*/*") || !granted->contains("https://*/*")) {
        return kSafariWebsitesNotAllGranted;
    }
    const Json* revoked = originDates(*entry, "RevokedPermissionOrigins");
    // Any revoked origin fails the check. A revoked dictionary that originDates discards is
    // ignored.
    if (revoked && !revoked->empty()) return kSafariWebsitesNotAllGranted;
    return kSafariExtensionUsable;
}

// Profiles need only hold the entry and not have switched it off.
std::int64_t profilesStatus(const BrowserEnvironment& environment) {
    const std::string profiles = environment.folders.home + std::string(kSafariFolder) + "/Profiles";
    auto names = environment.files.fileSystem.list(environment.files.at(profiles));
    // A Profiles folder that cannot be listed counts as usable.
    if (!names) return kSafariExtensionUsable;
    for (const auto& name : *names) {
        auto listPath = environment.files.at(profiles + "/" + name + "/AppExtensions/Extensions.plist");
        // Profiles without a list are skipped rather than failed.
        if (!environment.files.fileSystem.exists(listPath)) continue;
        auto list = readPropertyList(environment.files.fileSystem, listPath);
        // A list that cannot be read ends the scan as though all were well.
        if (!list) return kSafariExtensionUsable;
        const Json* entry = safariEntry(*list);
        if (!entry) return kSafariProfileWithoutExtension;
        auto enabled = entry->find("Enabled");
        // Only an explicit false "Enabled" fails; the container's other tests are not repeated for
        // profiles.
        if (enabled != entry->end() && enabled->is_boolean() && !enabled->get<bool>()) {
            return kSafariProfileWithoutExtension;
        }
    }
    return kSafariExtensionUsable;
}

std::int64_t status(const BrowserEnvironment& environment, const BrowserStateData& state) {
    auto major = safariMajorVersion(environment);
    if (!major) return kSafariExtensionOff;
    // The stored value is 1 or 0, so this path yields only Usable or Off.
    if (*major < 17) return state.safariExtensionEnabled.load();
    auto list = readPropertyList(environment.files.fileSystem,
                                 environment.files.at(environment.folders.home + std::string(kSafariFolder) +
                                                      "/AppExtensions/Extensions.plist"));
    if (!list) return kSafariSettingsUnreadable;
    auto container = containerStatus(*list);
    // Profiles are scanned only when the container itself is usable.
    if (container != kSafariExtensionUsable) return container;
    return profilesStatus(environment);
}

}  // namespace

std::optional<std::int64_t> safariMajorVersion(const BrowserEnvironment& environment) {
    auto application = environment.workspace.applicationPathForBundleIdentifier(std::string(kSafariBundleIdentifier));
    if (!application) return std::nullopt;
    auto info =
        readPropertyList(environment.files.fileSystem, std::filesystem::path(*application) / "Contents" / "Info.plist");
    if (!info || !info->is_object()) return std::nullopt;
    auto version = info->find("CFBundleShortVersionString");
    if (version == info->end() || !version->is_string()) return std::nullopt;
    // Uses the first dot-separated part; for example, "17.4.1" gives "17" and so 17.
    return shared::parseBlockInteger(shared::splitBlockText(version->get_ref<const std::string&>(), '.').front());
}

std::int64_t checkSafariExtension(const BrowserEnvironment& environment, BrowserStateData& state) {
    // Stored before it is returned, so readers of the state see the same code the caller gets.
    state.safariExtensionStatus = status(environment, state);
    return state.safariExtensionStatus;
}

void receiveSafariExtensionState(BrowserState& state, const std::optional<platform::SafariExtensionState>& reported,
                                 const std::optional<std::string>& error) {
    // An error yields 0 even when the reported state says the extension is enabled.
    state.setSafariExtensionEnabled(!error && reported && reported->isEnabled ? 1 : 0);
}

}  // namespace stillmoor::browsers
