/*
 * Works out whether a browser's private windows are switched off by policy. It reads property
 * lists under several Library folders and, for Firefox, the policy.json inside the application,
 * all through the injected PolicySources. Each browser has one static policy record: its two
 * property-list files, the key, and how the key's value must read. privateModeDisabledByPolicy
 * reads every source and combines the answers with a logical or.
 */
#include "shared/private_mode_policy.h"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/property_list.h"
#include "platform/read_limits.h"

namespace stillmoor::shared {
namespace {

constexpr std::string_view kFirefoxBundleIdentifier = "org.mozilla.firefox";
constexpr std::string_view kFirefoxPolicyFile = "Contents/Resources/distribution/policy.json";

bool counts(const nlohmann::json& value, PrivateModePolicy::Counts kind) {
    // Only a JSON Boolean true counts here; for integerOne only the integer 1 counts, not true or
    // 2.
    if (kind == PrivateModePolicy::Counts::booleanTrue) return value.is_boolean() && value.get<bool>();
    return value.is_number_integer() && value.get<std::int64_t>() == 1;
}

bool propertyListSays(const PrivateModePolicy& policy, const PolicySources& sources,
                      const std::filesystem::path& library, std::string_view file) {
    // The file's path is appended to the folder's text as it stands, leading slash and all.
    std::filesystem::path path = library.string() + std::string(file);
    // A missing file simply says nothing; it is not an error.
    if (!sources.fileSystem.exists(path)) return false;
    auto list = platform::readPropertyListFile(path);
    // The key can only be looked up when the top level is a dictionary.
    if (!list || !list->is_object()) return false;
    auto value = list->find(std::string(policy.key));
    return value != list->end() && counts(*value, policy.counts);
}

bool firefoxPolicyFileSays(const PrivateModePolicy& policy, const PolicySources& sources) {
    // The application is found by its bundle identifier; when none is found, there is no file to
    // read.
    auto application = sources.workspace.applicationPathForBundleIdentifier(std::string(kFirefoxBundleIdentifier));
    if (!application) return false;
    // Both the read and the JSON parse are bounded by the same browser-file limit.
    auto bytes = sources.fileSystem.read(std::filesystem::path(*application) / kFirefoxPolicyFile,
                                         platform::read_limits::kBrowserFile);
    if (!bytes) return false;
    auto document = platform::parseBoundedJson(*bytes, {platform::read_limits::kBrowserFile});
    if (!document || !document->is_object()) return false;
    auto policies = document->find("policies");
    if (policies == document->end() || !policies->is_object()) return false;
    auto value = policies->find(std::string(policy.key));
    // Here the value must be a JSON Boolean true, whatever `counts` says.
    return value != policies->end() && value->is_boolean() && value->get<bool>();
}

}  // namespace

// Each policy is a function-local static, built once on first call and returned by reference, so
// callers may keep the reference.
const PrivateModePolicy& firefoxPrivateModePolicy() {
    // `/Library` plus "/Preferences/org.mozilla.firefox.plist" gives
    // "/Library/Preferences/org.mozilla.firefox.plist". The leading slash is why the helper joins
    // the text instead of using operator/, which would replace the folder with an absolute right
    // side.
    static const PrivateModePolicy policy{
        .managedPreferences = "/Managed Preferences/org.mozilla.firefox.plist",
        .preferences = "/Preferences/org.mozilla.firefox.plist",
        .key = "DisablePrivateBrowsing",
        .counts = PrivateModePolicy::Counts::booleanTrue,
        .readsFirefoxPolicyFile = true,
    };
    return policy;
}

const PrivateModePolicy& edgePrivateModePolicy() {
    static const PrivateModePolicy policy{
        .managedPreferences = "/Managed Preferences/com.microsoft.edgemac.plist",
        .preferences = "/Preferences/com.microsoft.edgemac.plist",
        .key = "InPrivateModeAvailability",
        .counts = PrivateModePolicy::Counts::integerOne,
    };
    return policy;
}

const PrivateModePolicy& chromePrivateModePolicy() {
    static const PrivateModePolicy policy{
        .managedPreferences = "/Managed Preferences/com.google.Chrome.plist",
        .preferences = "/Preferences/com.google.Chrome.plist",
        .key = "IncognitoModeAvailability",
        .counts = PrivateModePolicy::Counts::integerOne,
    };
    return policy;
}

const PrivateModePolicy& bravePrivateModePolicy() {
    static const PrivateModePolicy policy{
        .managedPreferences = "/Managed Preferences/com.brave.browser.plist",
        .preferences = "/Preferences/com.brave.browser.plist",
        .key = "IncognitoModeAvailability",
        .counts = PrivateModePolicy::Counts::integerOne,
    };
    return policy;
}

bool privateModeDisabledByPolicy(const PrivateModePolicy& policy, const PolicySources& sources) {
    // Every folder is resolved through `paths`, so it can be redirected; the user domain's Library
    // comes from the home folder instead.
    const auto local = sources.paths.resolve("/Library");
    const std::array<std::filesystem::path, 3> others = {
        sources.paths.home() / "Library",
        sources.paths.resolve("/Network/Library"),
        sources.paths.resolve("/System/Library"),
    };
    // Every source is read; any one of them is enough.
    bool disabled = propertyListSays(policy, sources, local, policy.managedPreferences);
    // Each call stands before `||` so it runs even once `disabled` is true; the reverse order
    // would skip the remaining reads.
    disabled = propertyListSays(policy, sources, local, policy.preferences) || disabled;
    for (const auto& library : others) {
        disabled = propertyListSays(policy, sources, library, policy.preferences) || disabled;
    }
    // Only the Firefox record sets this flag, so only Firefox also checks its application policy
    // file.
    if (policy.readsFirefoxPolicyFile) disabled = firefoxPolicyFileSays(policy, sources) || disabled;
    return disabled;
}

}  // namespace stillmoor::shared
