/*
 * Decides whether the product's extension is usable in a Chromium-family browser by reading the
 * profile in use. The check resolves the user-data folder (a cached UserDataDir policy folder,
 * else the browser's own), asks findChromiumProfile for the profile in use, and reads that
 * profile's "Secure Preferences" and "Preferences". scanPreferences turns "Preferences" into
 * ProfileFacts, and failedEntryTest then tests the extension's entry in a fixed order. The first
 * failing test, or else a restricted-site finding, becomes the problem recorded under the
 * browser's key.
 */
#include "app/browsers/chromium_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/browsers/chromium_preferences.h"
#include "app/browsers/chromium_profile.h"
#include "platform/base64.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

using Form = ChromiumFamily::Form;
using PrivateWindows = ChromiumFamily::PrivateWindows;

// What the profile's "Preferences" say beyond the extension's entry.
struct ProfileFacts {
    // Only the Chrome and Edge forms can set this, and when it is set the check reports the
    // extension usable, since there is nothing for the user to fix.
    bool blockedByPolicy = false;     // the install lists keep the extension out
    bool privateModeOff = false;      // the profile has no private windows
    bool restrictedSites = false;     // the extension is shut out of a real site
    // Edge fills this instead of restrictedSites, so an Edge profile never sets restrictedSites;
    // non-empty means at least one real site.
    std::string restrictedSitesText;  // the Edge form: every restricted entry as compact JSON
};

// The install lists, where Chrome and Edge read them, stand in for the restricted sites.
void scanInstallListsOrSites(const Json* preferences, const ChromiumFamily& browser, ProfileFacts& facts) {
    using namespace chromium_preferences;
    // Form::other skips the install lists. An allow list wins over a deny list, and either one
    // ends the scan, so restricted sites are then not looked at. Example: an empty allow list []
    // blocks the extension, since its store id is not in it.
    if (const Json* extensions = objectMember(preferences, "extensions"); extensions && browser.form != Form::other) {
        if (const Json* allowed = stringArray(extensions, "install_allow_list")) {
            facts.blockedByPolicy = !contains(*allowed, browser.storeId);
            return;
        }
        if (const Json* denied = stringArray(extensions, "install_deny_list")) {
            // A "*" entry denies every extension.
            facts.blockedByPolicy = contains(*denied, browser.storeId) || contains(*denied, "*");
            return;
        }
    }
    const Json* sites = restrictedSites(preferences);
    // A list holding only "null", empty texts or extension pages is ignored.
    if (!sites || !std::any_of(sites->begin(), sites->end(), isRealSite)) return;
    if (browser.form == Form::edge)
        facts.restrictedSitesText = sites->dump();
    else
        facts.restrictedSites = true;
}

ProfileFacts scanPreferences(const Json* preferences, const ChromiumFamily& browser) {
    using namespace chromium_preferences;
    ProfileFacts facts;
    if (!preferences) return facts;
    scanInstallListsOrSites(preferences, browser, facts);
    // Form::other reads no private-mode facts, so its private windows count unless the state's
    // private-mode policy turns them off.
    if (browser.form == Form::other) return facts;
    // Only the Chrome form looks at managed_user_id; either it or the incognito setting below is
    // enough to mark private windows off.
    if (const Json* profile = objectMember(preferences, "profile"); profile && browser.form == Form::chrome) {
        auto managed = profile->find("managed_user_id");
        if (managed != profile->end() && *managed == "ChildAccountSUID") facts.privateModeOff = true;
    }
    if (const Json* incognito = objectMember(preferences, "incognito")) {
        auto availability = incognito->find("mode_availability");
        // The value must be a JSON number, so a string "1" does not count.
        if (availability != incognito->end() && availability->is_number() && *availability == 1) {
            facts.privateModeOff = true;
        }
    }
    return facts;
}

// The reason of the first test the entry fails, in the order the user is asked to fix them.
std::optional<std::string_view> failedEntryTest(const Json& entry, const ChromiumFamily& browser,
                                                bool privateWindowsCount, bool fileAccessRequired) {
    using namespace chromium_preferences;
    // The order decides the single reason reported: a disabled extension is reported as "enable"
    // even when it also lacks site access.
    if (isDisabled(entry)) return "?reason=enable";
    if (lacksAllSites(entry)) return "?reason=siteaccess";
    // When private windows do not count, the incognito flag is not examined at all.
    if (privateWindowsCount) {
        // mustBeAllowed needs an explicit true; otherwise only an explicit false refuses, so a
        // missing or non-Boolean flag passes.
        bool refused = browser.privateWindows == PrivateWindows::mustBeAllowed ? !isTrue(entry, "incognito")
                                                                               : isFalse(entry, "incognito");
        if (refused) return "?reason=incognito";
    }
    // Checked only when the context forces file access, and unlike the incognito default a missing
    // flag fails here.
    if (fileAccessRequired && !isTrue(entry, "newAllowFileAccess")) return "?reason=fileURL";
    return std::nullopt;
}

}  // namespace

std::string chromiumUserDataFolder(const BrowserEnvironment& environment, BrowserStateData& state,
                                   UserDataDirPolicy policy, std::string_view supportFolder) {
    // Keyed by the policy's domain, so browsers whose policies share a domain share one read.
    auto cached = state.userDataDirCaches.find(policy.domain);
    if (cached == state.userDataDirCaches.end()) {
        auto value = readUserDataDirPolicy(environment.files, environment.folders, policy);
        // A folder that would lie outside the root counts as no policy.
        auto folder = value ? policyFolder(*value, environment.policyVariables) : std::nullopt;
        // A missing or rejected policy is cached as kNoUserDataDirPolicy too, so it is not read
        // again.
        cached = state.userDataDirCaches
                     .emplace(std::string(policy.domain), folder.value_or(std::string(kNoUserDataDirPolicy)))
                     .first;
    }
    if (cached->second != kNoUserDataDirPolicy) return cached->second;
    return environment.folders.home + environment.folders.applicationSupport + std::string(supportFolder);
}

bool checkChromiumExtension(std::string_view browserKey, const ChromiumFamily& browser,
                            const ExtensionCheckContext& context, BrowserStateData& state) {
    using namespace chromium_preferences;
    // The flag is reset first, so every return false below, including the one for a missing entry,
    // leaves it false.
    auto& ok = state.extensionOkFlags[std::string(browserKey)];
    ok = false;
    auto folder = browser.userDataDirPolicy
                      ? chromiumUserDataFolder(context, state, *browser.userDataDirPolicy, browser.userDataFolder)
                      : context.folders.home + context.folders.applicationSupport + std::string(browser.userDataFolder);
    auto profile = findChromiumProfile(context.files, folder);
    // No profile to examine counts as usable.
    if (!profile) return ok = true;

    // Records the reason together with the profile's folder name and returns false, leaving ok
    // false.
    auto problem = [&](std::string reason) {
        state.extensionProblems[std::string(browserKey)] = ExtensionProblem{std::move(reason), *profile};
        return false;
    };
    const std::string profileFolder = folder + "/" + *profile;
    auto securePreferences = readJsonFile(context.files, profileFolder + "/Secure Preferences");
    auto preferences = readJsonFile(context.files, profileFolder + "/Preferences");

    auto facts = scanPreferences(fileObject(preferences), browser);
    // An extension the install policy keeps out counts as usable, with no problem recorded.
    if (facts.blockedByPolicy) return ok = true;

    // "Secure Preferences" is searched first; "Preferences" only when it has no entry.
    const Json* entry = extensionEntry(fileObject(securePreferences), "settings", browser.storeId);
    if (!entry) entry = extensionEntry(fileObject(preferences), "settings", browser.storeId);
    // A missing entry gives false with no problem recorded, so nothing is asked of the user.
    if (!entry) return false;

    // Private windows stop counting when the browser's private-mode policy is in the state's
    // disabled set, or when the profile itself turns them off.
    bool privateWindowsCount =
        !(browser.privateModePolicy && state.privateModeDisabled.contains(browser.privateModePolicy)) &&
        !facts.privateModeOff;
    if (auto reason = failedEntryTest(*entry, browser, privateWindowsCount, context.forceAllowFile)) {
        return problem(std::string(*reason));
    }
    // Restricted sites are reported only after every entry test has passed.
    if (facts.restrictedSites) return problem("restricted/");
    if (!facts.restrictedSitesText.empty()) {
        // Edge passes the sites along: the compact JSON list is base64-encoded into the query.
        return problem("restricted/?sites=" + platform::base64Encode(facts.restrictedSitesText));
    }
    return ok = true;
}

}  // namespace stillmoor::browsers
