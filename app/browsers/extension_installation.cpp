/*
 * Carries out the settings page's browser actions: opening a browser at the help page for its
 * extension's problem, repairing a browser, and opening download pages in the default browser.
 * Each action looks up its browser by key in the supported-browser table, which supplies the
 * bundle identifier, the help word and the way a profile is passed. Problems recorded by the
 * extension checks are copied out of the shared browser state under its lock, and each read takes
 * a fresh copy. The system version decides how a browser is started: from 10.15 on, with profile
 * arguments at the help address; before that, with the help address as its only launch argument. A
 * repair ends the browser, rewrites the native messaging manifests and schedules a delayed
 * relaunch on the main queue.
 */
#include "app/browsers/extension_installation.h"

#include <optional>
#include <vector>

#include "app/browsers/browser_tables.h"
#include "app/browsers/native_messaging_manifests.h"
#include "app/browsers/safari_check.h"
#include "platform/program_ending.h"

namespace stillmoor::browsers {
namespace {

// Seconds the main queue waits between ending a repaired browser's instances and starting it
// again.
constexpr double kRelaunchDelaySeconds = 5.0;

// Builds a help address under the help site, ending with a slash; for example "safari/profiles"
// becomes the site followed by /support/extensions/mac/safari/profiles/.
std::string helpPage(std::string_view path) {
    return std::string(kHelpSite) + "/support/extensions/mac/" + std::string(path) + "/";
}

// Safari's page for what its check found; none where there is nothing to explain.
std::string safariHelpAddress(std::int64_t status) {
    // A status with no case here, including a usable extension, gives an empty address, and
    // installBrowserExtension then launches Safari without a page.
    switch (status) {
        case kSafariExtensionOff:
            return helpPage("safari");
        case kSafariPrivateBrowsingDenied:
            return helpPage("safari/privatemode");
        case kSafariSettingsUnreadable:
            return helpPage("safari/full-disk-access");
        case kSafariProfileWithoutExtension:
            return helpPage("safari/profiles");
        case kSafariWebsitesNotAllGranted:
            return helpPage("safari/origins");
        default:
            return "";
    }
}

// Browsers are opened with arguments and at an address only from macOS 10.15 on.
bool opensWithConfiguration(const platform::Session& session) {
    auto version = session.systemVersion();
    // For example, 10.14 fails while 10.15 and 11.0 pass; any major version above 10 passes
    // whatever its minor version.
    return version.major > 10 || (version.major == 10 && version.minor >= 15);
}

platform::Alert launchError(std::string title, const std::string& helpAddress) {
    return {std::move(title),
            "Something went wrong while trying to launch the specified browser. Please open the browser manually "
            "and visit: " +
                helpAddress,
            {"OK"}};
}

// The problem is returned by value, so the caller keeps a copy after the lock is released; when
// nothing was recorded, it is an empty problem.
ExtensionProblem problemOf(BrowserState& state, std::string_view browser) {
    return state.withLock([&](BrowserStateData& data) {
        auto found = data.extensionProblems.find(browser);
        return found == data.extensionProblems.end() ? ExtensionProblem{} : found->second;
    });
}

// Each profile element is one argument as it stands: no shell reads it, so quotes would become part
// of the profile's name.
std::vector<std::string> profileArguments(ProfileArguments style, const std::string& profile) {
    // Chromium browsers take the profile folder in a single argument, and Gecko browsers take the
    // profile name after -P; browsers without profile support get no arguments.
    switch (style) {
        case ProfileArguments::chromium:
            return {"--profile-directory=" + profile};
        case ProfileArguments::gecko:
            return {"-P", profile};
        case ProfileArguments::none:
            break;
    }
    return {};
}

void relaunchBrowser(platform::Workspace& workspace, platform::Alerts& alerts, const platform::Session& session,
                     const std::string& bundleIdentifier, const std::string& helpAddress) {
    // An unknown browser has an empty bundle identifier, so the delayed relaunch does nothing.
    if (bundleIdentifier.empty()) return;
    auto application = workspace.applicationPathForBundleIdentifier(bundleIdentifier);
    if (!application) {
        alerts.runModal(launchError("Couldn't launch browser", helpAddress));
        return;
    }
    // The help address is the only launch argument, the same as the pre-10.15 path in
    // installBrowserExtension.
    const bool launched = workspace.launchApplication(*application, {helpAddress}).ok();
    // From 10.15 on the system does not say whether the start failed.
    if (!launched && !opensWithConfiguration(session)) {
        alerts.runModal(launchError("Couldn't launch browser", helpAddress));
    }
}

void restartBrowser(const BrowserActionsContext& context, const std::string& bundleIdentifier,
                    const std::string& helpAddress) {
    auto running = context.workspace.runningApplications();
    // An empty identifier never matches, because running applications without one are skipped and
    // all others differ from it, so an unknown browser ends nothing.
    for (auto application = running.rbegin(); application != running.rend(); ++application) {
        if (application->bundleIdentifier.empty() || application->bundleIdentifier != bundleIdentifier) continue;
        platform::endApplication(context.workspace, *application, context.console);
    }
    // The manifests are rewritten after the browser has been told to end and before it starts
    // again.
    writeNativeMessagingManifests(context.environment);
    // The platform objects are captured by reference and must still exist when the closure runs
    // after the delay; the identifier and address are copied into it.
    context.dispatch.asyncOnMainAfter(
        kRelaunchDelaySeconds,
        [&workspace = context.workspace, &alerts = context.alerts, &session = context.session, bundleIdentifier,
         helpAddress] { relaunchBrowser(workspace, alerts, session, bundleIdentifier, helpAddress); });
}

// In the default browser; the user is told when it cannot be opened.
void openInDefaultBrowser(const BrowserActionsContext& context, std::string_view page) {
    // Only a failed open leads to the alert.
    if (context.workspace.openURL(std::string(page))) return;
    context.alerts.runModal({"There was a problem",
                             "Something went wrong while trying to open a link using your default browser.",
                             {"OK"}});
}

}  // namespace

void installBrowserExtension(const BrowserActionsContext& context, std::string_view browser,
                             std::int64_t safariStatus) {
    auto problem = problemOf(context.state, browser);
    // The first element of a problem is the reason suffix appended to the help page, for example
    // "?reason=enable" from the Gecko check; the second element, read later, names the profile.
    const std::string reason = problem.empty() ? std::string() : problem.front();
    // The manifests are written even when the browser key is unknown.
    writeNativeMessagingManifests(context.environment);
    const SupportedBrowser* row = findSupportedBrowser(browser);
    if (!row) return;

    const bool isSafari = row->bundleIdentifier == kSafariBundleIdentifier;
    // For Safari the recorded reason is ignored and the status chooses the page; other browsers
    // get their family's help page followed by the reason, such as ".../?reason=incognito".
    const std::string helpAddress = isSafari ? safariHelpAddress(safariStatus) : helpPage(row->helpWord) + reason;
    if (isSafari && safariStatus == kSafariSettingsUnreadable) {
        // Safari cannot help here: the page explains how to give the agent access to its files.
        openInDefaultBrowser(context, helpAddress);
        return;
    }
    auto application = context.workspace.applicationPathForBundleIdentifier(std::string(row->bundleIdentifier));
    // When the browser is not installed, the alert gives the help address so the user can visit it
    // by hand.
    if (!application) {
        context.alerts.runModal(launchError("There was a problem", helpAddress));
        return;
    }

    bool opened = false;
    if (opensWithConfiguration(context.session)) {
        // The checks may have run again since the first read.
        problem = problemOf(context.state, browser);
        std::vector<std::string> arguments;
        // Only a problem that carries a profile name selects a profile; otherwise the browser
        // opens its default profile.
        if (problem.size() >= 2) arguments = profileArguments(row->profileArguments, problem[1]);
        // Safari with nothing to explain: opened as it is.
        opened = helpAddress.empty()
                     ? context.workspace.launchApplication(*application, arguments).ok()
                     : context.workspace.openURLWithApplication(helpAddress, *application, arguments).ok();
    } else {
        // Before 10.15 no profile is selected.
        opened = context.workspace.launchApplication(*application, {helpAddress}).ok();
    }
    // The alert repeats the address the browser could not be opened at.
    if (!opened) context.alerts.runModal(launchError("There was a problem", helpAddress));
    // Safari's extension settings open whether or not the launch succeeded.
    if (isSafari) context.safari.showPreferencesForExtension(std::string(kSafariExtensionIdentifier));
}

void refreshBrowser(const BrowserActionsContext& context, std::string_view browser) {
    const SupportedBrowser* row = findSupportedBrowser(browser);
    std::string bundleIdentifier = row ? std::string(row->bundleIdentifier) : std::string();
    // An unknown key, or a row without a help word, leaves an empty address, so the relaunch
    // starts the browser without a page.
    std::string helpAddress = row && !row->helpWord.empty() ? helpPage(row->helpWord) : std::string();
    // Shown modally: the platform has no sheets, and the restart waits for it to be closed either way.
    context.alerts.runModal(
        {"Missing Files Detected!",
         "Files required for the blocks to work are missing. Stillmoor Blocker will attempt to rewrite them.\n\n"
         "If the selected browser is currently running, it will be restarted. Please save your work before "
         "continuing.\n\n"
         "After a few seconds, the selected browser will open and bring you to the extension installation page in "
         "case you still need to install the extension.",
         {"OK"}});
    // runModal returns only after the alert is closed, so the browser is ended only after the user
    // has confirmed.
    restartBrowser(context, bundleIdentifier, helpAddress);
}

void openChromeDownloadPage(const BrowserActionsContext& context) {
    openInDefaultBrowser(context, kChromeDownloadPage);
}

void openFirefoxDownloadPage(const BrowserActionsContext& context) {
    openInDefaultBrowser(context, kFirefoxDownloadPage);
}

}  // namespace stillmoor::browsers
