#include "app/browsers/chromium_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/browsers/chromium_preferences.h"
#include "app/browsers/chromium_profile.h"
#include "platform/base64.h"

namespace stillmoor::browsers {
namespace {

using namespace chromium_preferences;

// Chrome and Edge also read the profile's install lists and private-window setting, and Edge names
// the restricted sites; the other members read neither.
enum class Form { chrome, edge, family };

// Whether the extension must be allowed in private windows: unless the entry allows it, or only
// when the entry refuses it outright.
enum class PrivateWindows { mustBeAllowed, mustNotBeRefused };

struct Member {
    std::string_view browserKey;
    std::string_view supportFolder;
    std::string_view storeId;
    std::optional<UserDataDirPolicy> policy;  // none: always the browser's own folder
    bool BrowserStateData::*privateModeDisabled;  // null: private windows always count
    Form form;
    PrivateWindows privateWindows = PrivateWindows::mustBeAllowed;
};

constexpr Member kEdge{"msedge", "/Microsoft Edge", kEdgeStoreId, kEdgeUserDataDirPolicy,
                       &BrowserStateData::edgePrivateModeDisabled, Form::edge};
constexpr Member kEdgeBeta{"msedgebeta", "/Microsoft Edge Beta", kEdgeStoreId, kEdgeUserDataDirPolicy,
                           &BrowserStateData::edgePrivateModeDisabled, Form::edge};
constexpr Member kEdgeDev{"msedgedev", "/Microsoft Edge Dev", kEdgeStoreId, kEdgeUserDataDirPolicy,
                          &BrowserStateData::edgePrivateModeDisabled, Form::edge};
constexpr Member kChrome{"chrome", "/Google/Chrome", kChromeStoreId, kChromeUserDataDirPolicy,
                         &BrowserStateData::chromePrivateModeDisabled, Form::chrome};
constexpr Member kChromeBeta{"chromebeta", "/Google/Chrome Beta", kChromeStoreId, kChromeUserDataDirPolicy,
                             &BrowserStateData::chromePrivateModeDisabled, Form::chrome};
constexpr Member kChromeDev{"chromedev", "/Google/Chrome Dev", kChromeStoreId, kChromeUserDataDirPolicy,
                            &BrowserStateData::chromePrivateModeDisabled, Form::chrome};
// Brave's policies serve all three of its channels.
constexpr Member kBrave{"brave", "/BraveSoftware/Brave-Browser", kChromeStoreId, kBraveUserDataDirPolicy,
                        &BrowserStateData::bravePrivateModeDisabled, Form::family};
constexpr Member kBraveBeta{"bravebeta", "/BraveSoftware/Brave-Browser-Beta", kChromeStoreId,
                            kBraveUserDataDirPolicy, &BrowserStateData::bravePrivateModeDisabled, Form::family};
constexpr Member kBraveNightly{"bravenightly", "/BraveSoftware/Brave-Browser-Nightly", kChromeStoreId,
                               kBraveUserDataDirPolicy, &BrowserStateData::bravePrivateModeDisabled, Form::family};
// Chrome's folder policy moves these browsers' folders too; Sidekick has one of its own.
constexpr Member kVivaldi{"vivaldi", "/Vivaldi", kChromeStoreId, kChromeUserDataDirPolicy, nullptr, Form::family};
constexpr Member kSidekick{"sidekick", "/Sidekick", kChromeStoreId, kSidekickUserDataDirPolicy, nullptr,
                           Form::family};
constexpr Member kArc{"arc", "/Arc/User Data", kChromeStoreId, kChromeUserDataDirPolicy, nullptr, Form::family};
constexpr Member kEcosia{"ecosia", "/EcosiaBrowser", kChromeStoreId, kChromeUserDataDirPolicy, nullptr,
                         Form::family};
constexpr Member kDia{"dia", "/Dia/User Data", kChromeStoreId, kChromeUserDataDirPolicy, nullptr, Form::family};
constexpr Member kComet{"comet", "/Comet", kChromeStoreId, kChromeUserDataDirPolicy, nullptr, Form::family};
constexpr Member kAtlas{"atlas", "/com.openai.atlas/browser-data/host", kChromeStoreId, std::nullopt, nullptr,
                        Form::family, PrivateWindows::mustNotBeRefused};

// What the profile's "Preferences" say beyond the extension's entry.
struct ProfileFacts {
    bool blockedByPolicy = false;  // the install lists keep the extension out
    bool privateModeOff = false;   // the profile has no private windows
    bool restrictedSites = false;  // the extension is shut out of a real site
    std::string restrictedSitesText;  // the Edge form: every restricted entry as compact JSON
};

// The install lists, where Chrome and Edge read them, stand in for the restricted sites.
void scanInstallListsOrSites(const Json* preferences, const Member& member, ProfileFacts& facts) {
    if (const Json* extensions = objectMember(preferences, "extensions"); extensions && member.form != Form::family) {
        if (const Json* allowed = stringArray(extensions, "install_allow_list")) {
            facts.blockedByPolicy = !contains(*allowed, member.storeId);
            return;
        }
        if (const Json* denied = stringArray(extensions, "install_deny_list")) {
            facts.blockedByPolicy = contains(*denied, member.storeId) || contains(*denied, "*");
            return;
        }
    }
    const Json* sites = restrictedSites(preferences);
    if (!sites || !std::any_of(sites->begin(), sites->end(), isRealSite)) return;
    if (member.form == Form::edge) facts.restrictedSitesText = sites->dump();
    else facts.restrictedSites = true;
}

ProfileFacts scanPreferences(const Json* preferences, const Member& member) {
    ProfileFacts facts;
    if (!preferences) return facts;
    scanInstallListsOrSites(preferences, member, facts);
    if (member.form == Form::family) return facts;
    if (const Json* profile = objectMember(preferences, "profile"); profile && member.form == Form::chrome) {
        auto managed = profile->find("managed_user_id");
        if (managed != profile->end() && *managed == "ChildAccountSUID") facts.privateModeOff = true;
    }
    if (const Json* incognito = objectMember(preferences, "incognito")) {
        auto availability = incognito->find("mode_availability");
        if (availability != incognito->end() && availability->is_number() && *availability == 1) {
            facts.privateModeOff = true;
        }
    }
    return facts;
}

// The reason of the first test the entry fails, in the order the user is asked to fix them.
std::optional<std::string_view> failedEntryTest(const Json& entry, const Member& member, bool privateWindowsCount,
                                                bool fileAccessRequired) {
    if (isDisabled(entry)) return "?reason=enable";
    if (lacksAllSites(entry)) return "?reason=siteaccess";
    if (privateWindowsCount) {
        bool refused = member.privateWindows == PrivateWindows::mustBeAllowed ? !isTrue(entry, "incognito")
                                                                              : isFalse(entry, "incognito");
        if (refused) return "?reason=incognito";
    }
    if (fileAccessRequired && !isTrue(entry, "newAllowFileAccess")) return "?reason=fileURL";
    return std::nullopt;
}

bool checkMember(const Member& member, const ExtensionCheckContext& context, BrowserStateData& state) {
    auto& ok = state.extensionOkFlags[std::string(member.browserKey)];
    ok = false;
    auto folder = member.policy ? chromiumUserDataFolder(context, state, *member.policy, member.supportFolder)
                                : context.folders.home + context.folders.applicationSupport +
                                      std::string(member.supportFolder);
    auto profile = findChromiumProfile(context.files, folder);
    if (!profile) return ok = true;

    auto problem = [&](std::string reason) {
        state.extensionProblems[std::string(member.browserKey)] = ExtensionProblem{std::move(reason), *profile};
        return false;
    };
    const std::string profileFolder = folder + "/" + *profile;
    auto securePreferences = readJsonFile(context.files, profileFolder + "/Secure Preferences");
    auto preferences = readJsonFile(context.files, profileFolder + "/Preferences");

    auto facts = scanPreferences(fileObject(preferences), member);
    if (facts.blockedByPolicy) return ok = true;

    const Json* entry = extensionEntry(fileObject(securePreferences), "settings", member.storeId);
    if (!entry) entry = extensionEntry(fileObject(preferences), "settings", member.storeId);
    if (!entry) return false;

    bool privateWindowsCount =
        !(member.privateModeDisabled && state.*member.privateModeDisabled) && !facts.privateModeOff;
    if (auto reason = failedEntryTest(*entry, member, privateWindowsCount, context.forceAllowFile)) {
        return problem(std::string(*reason));
    }
    if (facts.restrictedSites) return problem("restricted/");
    if (!facts.restrictedSitesText.empty()) {
        return problem("restricted/?sites=" + platform::base64Encode(facts.restrictedSitesText));
    }
    return ok = true;
}

}  // namespace

std::string chromiumUserDataFolder(const BrowserEnvironment& environment, BrowserStateData& state,
                                   UserDataDirPolicy policy, std::string_view supportFolder) {
    auto cached = state.userDataDirCaches.find(policy.domain);
    if (cached == state.userDataDirCaches.end()) {
        auto value = readUserDataDirPolicy(environment.files, environment.folders, policy);
        // A folder that would lie outside the root counts as no policy.
        auto folder = value ? policyFolder(*value, environment.policyVariables) : std::nullopt;
        cached = state.userDataDirCaches
                     .emplace(std::string(policy.domain), folder.value_or(std::string(kNoUserDataDirPolicy)))
                     .first;
    }
    if (cached->second != kNoUserDataDirPolicy) return cached->second;
    return environment.folders.home + environment.folders.applicationSupport + std::string(supportFolder);
}

bool checkEdgeExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kEdge, context, state);
}
bool checkEdgeBetaExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kEdgeBeta, context, state);
}
bool checkEdgeDevExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kEdgeDev, context, state);
}
bool checkChromeExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kChrome, context, state);
}
bool checkChromeBetaExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kChromeBeta, context, state);
}
bool checkChromeDevExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kChromeDev, context, state);
}
bool checkBraveExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kBrave, context, state);
}
bool checkBraveBetaExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kBraveBeta, context, state);
}
bool checkBraveNightlyExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kBraveNightly, context, state);
}
bool checkVivaldiExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kVivaldi, context, state);
}
bool checkSidekickExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kSidekick, context, state);
}
bool checkArcExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kArc, context, state);
}
bool checkEcosiaExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kEcosia, context, state);
}
bool checkAtlasExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kAtlas, context, state);
}
bool checkDiaExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kDia, context, state);
}
bool checkCometExtension(const ExtensionCheckContext& context, BrowserStateData& state) {
    return checkMember(kComet, context, state);
}

}  // namespace stillmoor::browsers
