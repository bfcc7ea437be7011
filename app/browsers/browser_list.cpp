/*
 * Builds the settings page's browser list under the state's lock. It walks the supported table and
 * sorts each installed browser into problem, refresh or working, by Safari's status, by whether
 * its manifest and relay are there, or by its family's check. It then adds the installed
 * unsupported browsers and joins the four lists with "@".
 */
#include "app/browsers/browser_list.h"

#include <algorithm>
#include <vector>

#include "app/browsers/browser_tables.h"
#include "app/browsers/native_messaging_manifests.h"
#include "app/browsers/safari_check.h"
#include "shared/product.h"

namespace stillmoor::browsers {
namespace {

// An empty list gives an empty string; {"a","b"} gives "a,b".
std::string joined(const std::vector<std::string_view>& keys) {
    std::string text;
    for (auto key : keys) {
        if (!text.empty()) text += ',';
        text += key;
    }
    return text;
}

bool isInstalled(const BrowserEnvironment& environment, std::string_view bundleIdentifier) {
    return environment.workspace.applicationPathForBundleIdentifier(std::string(bundleIdentifier)).has_value();
}

bool isRunning(const platform::Workspace& workspace, std::string_view bundleIdentifier) {
    auto running = workspace.runningApplications();
    return std::any_of(running.begin(), running.end(),
                       [&](const auto& application) { return application.bundleIdentifier == bundleIdentifier; });
}

// The manifest, the relay it names and, under a "UserDataDir" policy, the manifest in the policy's
// folder are all there.
bool hasFilesInPlace(const BrowserEnvironment& environment, const SupportedBrowser& browser) {
    const auto& folders = environment.folders;
    const std::string manifestTail = "/NativeMessagingHosts/" + std::string(kManifestFileName);
    // The user's copy, for example "/Users/<login>/Library/Application
    // Support/Google/Chrome/NativeMessagingHosts/<manifest>" for "chrome".
    if (!environment.files.exists(folders.home + folders.applicationSupport + "/" +
                                  std::string(browser.manifestFolder) + manifestTail)) {
        return false;
    }
    // The relay lies under the machine's Application Support, not the user's.
    if (!environment.files.exists(folders.applicationSupport + std::string(shared::kRelayFolder) +
                                  std::string(browser.hostProgram))) {
        return false;
    }
    if (!browser.manifestPolicy) return true;
    auto policy = readUserDataDirPolicy(environment.files, folders, *browser.manifestPolicy);
    // A policy that is absent or unreadable, or that names no folder, passes this step.
    auto folder = policy ? policyFolder(*policy, environment.policyVariables) : std::nullopt;
    // No manifest is written for a folder outside the root either.
    if (!folder) return true;
    return environment.files.exists(*folder + manifestTail);
}

}  // namespace

BrowserList buildBrowserList(const ExtensionCheckContext& context, bool justInstalled, BrowserState& state) {
    return state.withLock([&](BrowserStateData& data) {
        std::vector<std::string_view> problem, refresh, working, unsupported;
        BrowserList result;
        // Cleared first, so a problem left by an earlier run or by the watchdog does not outlive
        // this run.
        data.extensionProblems.clear();

        for (const auto& browser : supportedBrowsers()) {
            if (!isInstalled(context, browser.bundleIdentifier)) continue;
            if (isSafari(browser)) {
                // Safari goes to refresh only when its status is usable, the product was installed
                // at this launch and Safari is already running.
                bool running = isRunning(context.workspace, kSafariBundleIdentifier);
                result.safariStatus = checkSafariExtension(context, data);
                if (*result.safariStatus != kSafariExtensionUsable)
                    problem.push_back(browser.key);
                else if (justInstalled && running)
                    refresh.push_back(browser.key);
                else
                    working.push_back(browser.key);
                continue;
            }
            // A browser missing its manifest or relay is listed for refresh without running its
            // check, so it records no problem this run.
            if (!hasFilesInPlace(context, browser)) {
                refresh.push_back(browser.key);
                continue;
            }
            bool usable = checkExtension(browser, context, data);
            (usable ? working : problem).push_back(browser.key);
        }
        for (const auto& browser : unsupportedBrowsers()) {
            // Several unsupported entries share a key ("ddg", "waterfox"), and each key is listed
            // once.
            if (std::find(unsupported.begin(), unsupported.end(), browser.key) != unsupported.end()) continue;
            if (isInstalled(context, browser.bundleIdentifier)) unsupported.push_back(browser.key);
        }

        // Example: problem {chrome}, no refresh, working {safari,firefox} and no unsupported give
        // "chrome@@safari,firefox@".
        result.reply = joined(problem) + "@" + joined(refresh) + "@" + joined(working) + "@" + joined(unsupported);
        return result;
    });
}

}  // namespace stillmoor::browsers
