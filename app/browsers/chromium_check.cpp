#include "app/browsers/chromium_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/browsers/chromium_profile.h"
#include "platform/base64.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kChromeStoreId = "blahkpjnmaflmmdpieeemenfnlhhimgn";
constexpr std::string_view kEdgeStoreId = "bdbikgehbfadfofcofmfnnhmedbheaao";

// The two browsers read private windows and restricted sites each in their own way.
enum class Form { chrome, edge };

struct Member {
    std::string_view browserKey;
    std::string_view supportFolder;
    std::string_view storeId;
    UserDataDirPolicy policy;
    bool BrowserStateData::*privateModeDisabled;
    Form form;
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

// In the browsers' preference files an empty object says nothing: only a non-empty one counts.
const Json* objectMember(const Json* parent, const char* key) {
    if (!parent) return nullptr;
    auto member = parent->find(key);
    if (member == parent->end() || !member->is_object() || member->empty()) return nullptr;
    return &*member;
}

const Json* fileObject(const std::optional<Json>& file) {
    return file && file->is_object() && !file->empty() ? &*file : nullptr;
}

// The member when it is an array whose every element is a string.
const Json* stringArray(const Json* parent, const char* key) {
    if (!parent) return nullptr;
    auto member = parent->find(key);
    if (member == parent->end() || !member->is_array()) return nullptr;
    bool allStrings = std::all_of(member->begin(), member->end(), [](const Json& item) { return item.is_string(); });
    return allStrings ? &*member : nullptr;
}

bool contains(const Json& strings, std::string_view text) {
    return std::any_of(strings.begin(), strings.end(),
                       [&](const Json& item) { return item.is_string() && item.get_ref<const std::string&>() == text; });
}

// What the profile's "Preferences" say beyond the extension's entry.
struct ProfileFacts {
    bool blockedByPolicy = false;  // the install lists keep the extension out
    bool privateModeOff = false;   // the profile has no private windows
    bool restrictedSites = false;  // the extension is shut out of a real site
    std::string restrictedSitesText;  // the Edge form: every restricted entry as compact JSON
};

bool isRealSite(const Json& entry) {
    const auto& site = entry.get_ref<const std::string&>();
    return site != "null" && !site.empty() && !site.starts_with("chrome-extension://");
}

ProfileFacts scanPreferences(const Json* preferences, const Member& member) {
    ProfileFacts facts;
    if (!preferences) return facts;
    if (const Json* extensions = objectMember(preferences, "extensions")) {
        if (const Json* allowed = stringArray(extensions, "install_allow_list")) {
            facts.blockedByPolicy = !contains(*allowed, member.storeId);
        } else if (const Json* denied = stringArray(extensions, "install_deny_list")) {
            facts.blockedByPolicy = contains(*denied, member.storeId) || contains(*denied, "*");
        } else if (const Json* sites = stringArray(objectMember(extensions, "user_permissions"), "restricted_sites")) {
            bool anyReal = std::any_of(sites->begin(), sites->end(), isRealSite);
            if (member.form == Form::chrome) {
                facts.restrictedSites = anyReal;
            } else if (anyReal) {
                facts.restrictedSitesText = sites->dump();
            }
        }
    }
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

// The entry the file keeps for the extension; an empty object is still one.
const Json* extensionEntry(const Json* file, std::string_view storeId) {
    const Json* settings = objectMember(objectMember(file, "extensions"), "settings");
    if (!settings) return nullptr;
    auto entry = settings->find(std::string(storeId));
    return entry != settings->end() && entry->is_object() ? &*entry : nullptr;
}

bool isTrue(const Json& entry, const char* key) {
    auto value = entry.find(key);
    return value != entry.end() && value->is_boolean() && value->get<bool>();
}

// The reason of the first test the entry fails, in the order the user is asked to fix them.
std::optional<std::string_view> failedEntryTest(const Json& entry, bool privateWindowsRequired, bool fileAccessRequired) {
    auto disableReasons = entry.find("disable_reasons");
    if (disableReasons != entry.end() && disableReasons->is_array() && !disableReasons->empty()) {
        return "?reason=enable";
    }
    auto state = entry.find("state");
    if (state != entry.end() && state->is_number() && *state == 0) return "?reason=enable";
    const Json* sites = stringArray(objectMember(&entry, "runtime_granted_permissions"), "scriptable_host");
    if (sites && !contains(*sites, "<all_urls>")) return "?reason=siteaccess";
    if (privateWindowsRequired && !isTrue(entry, "incognito")) return "?reason=incognito";
    if (fileAccessRequired && !isTrue(entry, "newAllowFileAccess")) return "?reason=fileURL";
    return std::nullopt;
}

bool checkMember(const Member& member, const ExtensionCheckContext& context, BrowserStateData& state) {
    auto& ok = state.extensionOkFlags[std::string(member.browserKey)];
    ok = false;
    auto folder = chromiumUserDataFolder(context, state, member.policy, member.supportFolder);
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

    const Json* entry = extensionEntry(fileObject(securePreferences), member.storeId);
    if (!entry) entry = extensionEntry(fileObject(preferences), member.storeId);
    if (!entry) return false;

    bool privateWindowsRequired = !(state.*member.privateModeDisabled) && !facts.privateModeOff;
    if (auto reason = failedEntryTest(*entry, privateWindowsRequired, context.forceAllowFile)) {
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
        auto folder = value ? expandPolicyPathVariables(*value, environment.policyVariables)
                            : std::string(kNoUserDataDirPolicy);
        cached = state.userDataDirCaches.emplace(std::string(policy.domain), std::move(folder)).first;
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

}  // namespace stillmoor::browsers
