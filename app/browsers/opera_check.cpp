/*
 * Decides whether the extension is usable in an Opera channel and records the browser's ok flag or
 * a single problem under its key. checkOperaExtension clears the flag, builds the browser's user
 * data folder and picks one profile folder. checkProfile then looks for the extension's entry in
 * that profile's "Secure Preferences", then in "Preferences", and runs ordered tests on it. The
 * first test that fails becomes the recorded problem. The flag is set only when every test passes.
 */
#include "app/browsers/opera_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/browsers/chromium_preferences.h"
#include "app/browsers/chromium_profile.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

// Entries found under this store identifier get the shorter test list in failedOperaTest.
constexpr std::string_view kOperaStoreId = "oaooambkoboajajllliapfebnifainhe";

// The entry found, and whether it came from the Opera store, whose entries are tested otherwise.
struct Entry {
    // Points into the parsed file, so it is valid only while that file's Json lives; checkProfile
    // keeps both files alive for as long as it uses the entry.
    const Json* json;
    bool operaStore;
};

// Chrome store before Opera's; for each, "opsettings" before "settings".
std::optional<Entry> findEntry(const Json* file) {
    using namespace chromium_preferences;
    // The first place holding an entry wins. With entries under both "settings"/Chrome and
    // "opsettings"/Opera, the Chrome store's "settings" entry is the one tested.
    const std::array<std::pair<std::string_view, std::string_view>, 4> places{{
        {"opsettings", kChromeStoreId},
        {"settings", kChromeStoreId},
        {"opsettings", kOperaStoreId},
        {"settings", kOperaStoreId},
    }};
    for (auto [container, storeId] : places) {
        // operaStore is true only for a match in the last two places.
        if (const Json* json = extensionEntry(file, container, storeId)) return Entry{json, storeId == kOperaStoreId};
    }
    return std::nullopt;
}

// Returns only the first failing reason, so the order decides what is reported. An entry that is
// disabled and also not allowed in incognito reports "?reason=enable".
std::optional<std::string_view> failedOperaTest(const Entry& entry, bool fileAccessRequired) {
    using namespace chromium_preferences;
    const Json& json = *entry.json;
    if (isDisabled(json)) return "?reason=enable";
    if (entry.operaStore) {
        // Opera-store entries skip the site-access, search and file-URL tests; they fail site
        // access only when "withholding_permissions" is true.
        if (isTrue(json, "withholding_permissions")) return "?reason=siteaccess";
        if (!isTrue(json, "incognito")) return "?reason=incognito";
        return std::nullopt;
    }
    if (lacksAllSites(json)) return "?reason=siteaccess";
    // This uses isFalse rather than the !isTrue form used for incognito, so the two members are
    // judged differently.
    if (isFalse(json, "allowSearchResultsAccess")) return "?reason=search";
    if (!isTrue(json, "incognito")) return "?reason=incognito";
    // File access is required only when the context's forceAllowFile is set.
    if (fileAccessRequired && !isTrue(json, "newAllowFileAccess")) return "?reason=fileURL";
    return std::nullopt;
}

// The two files of a profile folder, and the profile a problem names.
struct ProfileFiles {
    std::string folder;
    std::string profile;
};

// Returns false without recording a problem when neither file holds an entry.
bool checkProfile(std::string_view browserKey, const ProfileFiles& profile, const ExtensionCheckContext& context,
                  BrowserStateData& state) {
    using namespace chromium_preferences;
    auto& ok = state.extensionOkFlags[std::string(browserKey)];
    auto securePreferences = readJsonFile(context.files, profile.folder + "/Secure Preferences");
    auto preferences = readJsonFile(context.files, profile.folder + "/Preferences");
    auto problem = [&](std::string_view reason) {
        state.extensionProblems[std::string(browserKey)] = ExtensionProblem{std::string(reason), profile.profile};
        return false;
    };

    // "Preferences" is searched only when "Secure Preferences" yields no entry.
    auto entry = findEntry(fileObject(securePreferences));
    if (!entry) entry = findEntry(fileObject(preferences));
    if (!entry) return false;
    if (auto reason = failedOperaTest(*entry, context.forceAllowFile)) return problem(*reason);
    // Restricted sites are read from "Preferences" alone, and only after the entry has passed its
    // tests. A single site that isRealSite accepts is enough to fail.
    if (const Json* sites = restrictedSites(fileObject(preferences))) {
        if (std::any_of(sites->begin(), sites->end(), isRealSite)) return problem("restricted/");
    }
    return ok = true;
}

}  // namespace

bool checkOperaExtension(std::string_view browserKey, const OperaFamily& browser, const ExtensionCheckContext& context,
                         BrowserStateData& state) {
    // Cleared first so that any false return, including "no entry found", leaves the flag off.
    state.extensionOkFlags[std::string(browserKey)] = false;
    const std::string folder =
        context.folders.home + context.folders.applicationSupport + std::string(browser.userDataFolder);
    if (browser.singleProfile) {
        const bool hasDefault = context.files.exists(folder + "/Default/Secure Preferences");
        // A single-profile browser uses "Default" when its "Secure Preferences" exists, and
        // otherwise the user data folder itself; either way the problem names an empty profile.
        return checkProfile(browserKey, {hasDefault ? folder + "/Default" : folder, ""}, context, state);
    }
    auto profile = findChromiumProfile(context.files, folder);
    // With no profile found the browser counts as ok, and no problem is recorded.
    if (!profile) return state.extensionOkFlags[std::string(browserKey)] = true;
    return checkProfile(browserKey, {folder + "/" + *profile, *profile}, context, state);
}

}  // namespace stillmoor::browsers
