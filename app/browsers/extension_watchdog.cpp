/*
 * Enforces the browser extensions on each tick. It walks the running applications last first and
 * matches each one to at most one supported browser, and it evaluates each browser once per pass.
 * Per-browser state lives in the locked BrowserStateData: the OK flag, or the Safari status, from
 * the previous check gives the old verdict; a grace counter counts the seconds an extension has
 * been unusable; and a set records which browsers were warned. An unusable browser is warned once
 * and then closed when its counter reaches the grace period, or at once if its extension was
 * usable at the previous check. Closing ends every matching application and, for Gecko browsers,
 * the user's relay processes; while no locked block is active, the state is reset instead.
 */
#include "app/browsers/extension_watchdog.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/browsers/browser_tables.h"
#include "app/browsers/safari_check.h"
#include "platform/processes.h"
#include "platform/program_ending.h"
#include "shared/extension_grace_period.h"
#include "shared/lower_case.h"
#include "shared/product.h"

namespace stillmoor::browsers {
namespace {

// Seconds added to a grace counter on each unusable pass. For example, with a 30-second period the
// counter reads 0, 5, up to 25 over the first six unusable passes and 30 on the seventh, which
// closes the browser.
constexpr std::int64_t kTickSeconds = 5;

bool isGeckoFamily(std::string_view identifier) {
    // Only browsers recognised here get their relays ended after closing.
    return identifier.starts_with("org.mozilla") || identifier == "app.zen-browser.zen";
}

bool matches(const SupportedBrowser& browser, std::string_view identifier) {
    const std::string own = shared::lowerCased(browser.bundleIdentifier);
    // Both sides are lower-cased, since the caller lowers the running identifier. Site
    // applications match only for browsers that have them, and only when their identifier extends
    // the browser's identifier with ".app.".
    return identifier == own || (browser.watch.webApps && identifier.starts_with(own + ".app."));
}

const SupportedBrowser* watchedBrowser(std::string_view identifier, const std::set<std::string_view>& handled) {
    // The first browser in table order not yet handled this pass wins, so among several running
    // instances of a browser only the first one met is evaluated.
    for (const auto& browser : supportedBrowsers()) {
        if (!handled.contains(browser.key) && matches(browser, identifier)) return &browser;
    }
    return nullptr;
}

// Ending a Gecko-family browser also ends the relay its extension started: the user's processes
// started through this installation's relay. Every installation's relay is a link to a program
// that others may run too, so neither the program nor the name tells them apart.
void endGeckoRelays(const WatchdogContext& context) {
    const auto& checks = context.checks;
    // The relay entry's path with its folders resolved, compared with each process's starting
    // program; when there is no such path, nothing is ended.
    const auto relay = platform::withFoldersResolved(checks.files.at(
        checks.folders.applicationSupport + std::string(shared::kRelayFolder) + std::string(kGeckoRelay)));
    if (!relay) return;
    const auto processes = context.processes.list();
    // The agent's own process supplies the user id; processes of other users are never signalled,
    // and if the agent's entry is missing, nothing is ended.
    const int self = context.processes.currentPid();
    const auto agent = std::find_if(processes.begin(), processes.end(), [&](const auto& p) { return p.pid == self; });
    if (agent == processes.end()) return;
    for (const auto& process : processes) {
        if (process.uid == agent->uid && platform::startingProgram(process) == relay) {
            // A refused signal is reported on the console and the remaining processes are still
            // tried.
            if (auto asked = context.processes.signal(process.pid, platform::kTerminateSignal); !asked) {
                platform::printRequestFailure(context.console, "ending", kGeckoRelay, process.pid, asked);
            }
        }
    }
}

engine::Notice closedNotice(const std::string& name) {
    return {name + " extension was disabled!",
            name + " was blocked by Stillmoor Blocker because the extension was disabled.", false};
}

// Ends every running application of the browser (and its site applications when it has them),
// one notice each, without waiting for them to quit.
void closeBrowser(const WatchdogContext& context, const SupportedBrowser& browser) {
    const std::string target = shared::lowerCased(browser.bundleIdentifier);
    const std::string name(browser.watch.displayName);
    auto running = context.workspace.runningApplications();
    for (auto application = running.rbegin(); application != running.rend(); ++application) {
        // Applications without an identifier can match neither the browser nor its site
        // applications.
        if (application->bundleIdentifier.empty()) continue;
        const std::string identifier = shared::lowerCased(application->bundleIdentifier);
        std::string closedName;
        if (identifier == target) {
            closedName = name;
        } else if (browser.watch.webApps && identifier.starts_with(target + ".app.")) {
            closedName = name + " Web App";
        } else {
            continue;
        }
        platform::endApplication(context.workspace, *application, context.console);
        context.notify(closedNotice(closedName));
    }
    // Relays are ended once per close, after all applications have been told to end.
    if (isGeckoFamily(target)) endGeckoRelays(context);
}

void warnExtensionDisabled(const WatchdogContext& context, const WatchdogInputs& inputs, std::string_view name) {
    if (inputs.settings) {
        // The notice shows the grace period as the stored settings text.
        context.notify({"Please enable " + std::string(name) + " extension!",
                        "You have " + inputs.settings->extensionGracePeriod +
                            " seconds to enable the Stillmoor Blocker extension.",
                        false});
    }
    context.pushBrowserListUpdate();
}

// Whether the browser's extension can be trusted now: its policy forces it in, or its check finds
// it usable and no process of it was started without extensions.
bool isUsableAndClean(const WatchdogContext& context, const SupportedBrowser& browser, BrowserStateData& state) {
    // For Safari, its check alone decides: neither a policy nor a process command line is
    // consulted.
    if (isSafari(browser)) return checkExtension(browser, context.checks, state);
    const auto* policy = browser.watch.forceInstall;
    // When the policy forces the extension in, checkExtension does not run and so does not update
    // the stored flag; the command line is checked either way.
    bool usable = (policy && isForceInstalledByPolicy(context.checks.files, context.checks.folders, *policy)) ||
                  checkExtension(browser, context.checks, state);
    return usable && isCommandLineClean(context.processes, context.session, browser.watch.commandLine,
                                        browser.watch.applicationName);
}

void evaluate(const WatchdogContext& context, const WatchdogInputs& inputs, std::int64_t gracePeriod,
              const SupportedBrowser& browser, BrowserStateData& state) {
    // The old verdict must be read before isUsableAndClean runs, because the check overwrites the
    // flag or status it comes from.
    const bool old =
        isSafari(browser) ? state.safariExtensionStatus == kSafariExtensionUsable : state.okFlag(browser.key);
    const bool usable = isUsableAndClean(context, browser, state);
    // A browser seen for the first time gets a counter of zero.
    auto& counter = state.extensionGraceCounters[std::string(browser.key)];
    const std::string name(browser.watch.displayName);

    // Each browser's own warning: one flag for all would thank a browser never warned about.
    const std::string key(browser.key);
    if (usable) {
        // Thanks only a browser that was unusable at the previous check and is in the warned set;
        // erase reports whether it was there.
        if (!old && state.extensionWarningsShown.erase(key) > 0) {
            context.notify({name + " extension enabled!",
                            "Thanks for enabling the Stillmoor Blocker extension! No need to test that again, right?",
                            false});
        }
        counter = 0;
    } else if (old || counter >= gracePeriod) {
        closeBrowser(context, browser);
        counter = 0;
        state.extensionWarningsShown.erase(key);
    } else {
        // The warning goes out only on the first unusable pass, while the counter is still zero.
        if (counter == 0) {
            warnExtensionDisabled(context, inputs, name);
            state.extensionWarningsShown.insert(key);
        }
        counter += kTickSeconds;
    }
}

}  // namespace

// Called for each running application while no locked block is blocking, so the next block starts
// with fresh counters and no warnings.
void resetExtensionWatchdog(BrowserStateData& state) {
    state.extensionWarningsShown.clear();
    state.safariExtensionStatus = 0;
    state.extensionOkFlags.clear();
    state.extensionGraceCounters.clear();
}

void enforceBrowserExtensions(const WatchdogContext& context, const WatchdogInputs& inputs, BrowserState& state) {
    // Nothing is done before the settings are loaded or when no website block applies.
    if (!inputs.settings || !inputs.webBlockActive) return;
    const std::int64_t gracePeriod = shared::extensionGracePeriod(inputs.settings->extensionGracePeriod);
    // Unsupported browsers are closed only while a locked block with websites runs and the user
    // asked for it.
    const bool closeUnsupported = inputs.lockedWebBlockActive && inputs.settings->blockUnsupported;

    state.withLock([&](BrowserStateData& data) {
        const auto running = context.workspace.runningApplications();
        std::set<std::string_view> handled;
        for (auto application = running.rbegin(); application != running.rend(); ++application) {
            // Applications still launching or without an identifier are skipped, including for the
            // unsupported-browser check.
            if (!application->finishedLaunching || application->bundleIdentifier.empty()) continue;
            const std::string identifier = shared::lowerCased(application->bundleIdentifier);
            // A reset here also means that no browser is evaluated in this pass.
            if (!inputs.lockedBlockActive) {
                resetExtensionWatchdog(data);
            } else if (const auto* browser = watchedBrowser(identifier, handled)) {
                evaluate(context, inputs, gracePeriod, *browser, data);
                handled.insert(browser->key);
            }
            // Runs for every application, whether or not it is a watched browser.
            if (closeUnsupported) closeIfUnsupported(context, *application, identifier);
        }
        // Web previews are checked once per pass, after the walk.
        if (closeUnsupported) closeWebPreviews(context);
    });
}

}  // namespace stillmoor::browsers
