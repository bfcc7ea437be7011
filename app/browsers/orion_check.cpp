/*
 * Checks Orion's copy of the extension profile by profile and records either the browser's ok flag
 * or one problem without a profile. profileNames gives "Defaults" followed by the identifiers in
 * Orion's "profiles" property list. orionEntry reads each profile's extensions.plist and copies
 * out the entry stored under the Chrome store identifier. failedOrionTest judges that entry, and
 * checkOrionExtension stops at the first failure; otherwise it compares the number of passing
 * profiles with the number of names.
 */
#include "app/browsers/orion_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/browsers/chromium_preferences.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

// Applies the given member test to every element; an empty container passes, as with std::all_of.
bool allOf(const Json& container, bool (Json::*test)() const noexcept) {
    return std::all_of(container.begin(), container.end(), [&](const Json& item) { return (item.*test)(); });
}

// "Defaults" first, then the profiles Orion lists, repeats and all.
std::vector<std::string> profileNames(const BrowserFiles& files, const std::string& orion) {
    std::vector<std::string> names{"Defaults"};
    auto list = readPropertyList(files.fileSystem, files.at(orion + "/profiles"));
    // An unreadable or misshaped list leaves only "Defaults".
    if (!list || !list->is_object()) return names;
    auto profiles = list->find("profiles");
    // A single non-object item discards every listed profile, not just that item.
    if (profiles == list->end() || !profiles->is_array() || !allOf(*profiles, &Json::is_object)) return names;
    for (const auto& profile : *profiles) {
        auto identifier = profile.find("identifier");
        // Items without a string identifier are skipped. Repeats are kept, so "Defaults", "A", "A"
        // gives three names, and "A" is examined and counted twice.
        if (identifier != profile.end() && identifier->is_string()) names.push_back(identifier->get<std::string>());
    }
    return names;
}

// The extension's entry in a profile; absent when the profile has none to examine.
std::optional<Json> orionEntry(const BrowserFiles& files, const std::string& profileFolder) {
    auto list = readPropertyList(files.fileSystem, files.at(profileFolder + "/Extensions/extensions.plist"));
    if (!list || !list->is_object()) return std::nullopt;
    auto extensions = list->find("extensions");
    // An empty dictionary, or any value that is not an object, means there is no entry to examine.
    if (extensions == list->end() || !extensions->is_object() || extensions->empty() ||
        !allOf(*extensions, &Json::is_object)) {
        return std::nullopt;
    }
    auto entry = extensions->find(chromium_preferences::kChromeStoreId);
    if (entry == extensions->end()) return std::nullopt;
    // Returned as a copy, since the parsed list is freed when this function returns.
    return *entry;
}

// A member of another type than expected passes its test.
std::optional<std::string_view> failedOrionTest(const Json& entry) {
    auto active = entry.find("active");
    // Only an explicit false fails; a missing or non-boolean "active" passes.
    if (active != entry.end() && active->is_boolean() && !active->get<bool>()) return "?reason=enable";
    auto permissions = entry.find("permissions");
    // If any permission is not a string, the test is skipped. An empty array does not skip it:
    // any_of finds no "<all_urls>" and the entry fails with siteaccess.
    if (permissions != entry.end() && permissions->is_array() && allOf(*permissions, &Json::is_string)) {
        bool allSites = std::any_of(permissions->begin(), permissions->end(), [](const Json& permission) {
            return permission.get_ref<const std::string&>() == "<all_urls>";
        });
        if (!allSites) return "?reason=siteaccess";
    }
    auto privacy = entry.find("privacy");
    if (privacy != entry.end() && privacy->is_object()) {
        auto access = privacy->find("accessSetting");
        // Only a string other than "alwaysAllow" fails.
        if (access != privacy->end() && access->is_string() && *access != "alwaysAllow") return "?reason=privacy";
    }
    return std::nullopt;
}

}  // namespace

bool checkOrionExtension(std::string_view browserKey, const OrionFamily& browser, const ExtensionCheckContext& context,
                         BrowserStateData& state) {
    auto& ok = state.extensionOkFlags[std::string(browserKey)];
    ok = false;
    auto problem = [&](std::string_view reason) {
        state.extensionProblems[std::string(browserKey)] = ExtensionProblem{std::string(reason), ""};
        return false;
    };
    const std::string orion = context.folders.home + context.folders.applicationSupport + std::string(browser.folder);
    const auto profiles = profileNames(context.files, orion);
    // Counts the profiles whose entry exists and passes every test.
    std::size_t passed = 0;
    for (const auto& profile : profiles) {
        auto entry = orionEntry(context.files, orion + "/" + profile);
        if (!entry) continue;
        // The first failing profile ends the scan, so later profiles are never examined.
        if (auto reason = failedOrionTest(*entry)) return problem(*reason);
        ++passed;
    }
    // The names always include "Defaults", so there is at least one. With {Defaults, P1} both
    // passing, 2 == 2 and the check is ok. With only Defaults holding an entry, 1 of 2 passes and
    // "?reason=profiles" is recorded. With no entries at all, it returns false and records
    // nothing.
    if (passed == profiles.size()) return ok = true;
    if (passed == 0) return false;
    return problem("?reason=profiles");
}

}  // namespace stillmoor::browsers
