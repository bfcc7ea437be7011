/*
 * Ends unsupported browsers, Safari web apps and Spotlight while it may be showing a web preview,
 * and posts a notice for each closing. closeIfUnsupported checks the browser table before the
 * web-app identifier prefix, so a listed browser gets its own name in the notice. closeWebPreviews
 * counts Spotlight windows lying below the top of the screen and, from the second one on, ends
 * every running Spotlight when some process runs Safari's web-view framework. Every notice is
 * built by blockedNotice, which puts the shared ending after its subject.
 */
#include "app/browsers/unsupported_browsers.h"

#include <string>

#include "app/browsers/browser_tables.h"
#include "app/enforcement/process_probes.h"
#include "platform/program_ending.h"
#include "shared/lower_case.h"

namespace stillmoor::browsers {
namespace {

// Follows the subject in every notice body, e.g. "A Safari web app" followed by " was blocked by
// …".
constexpr std::string_view kBlockedEnding =
    " was blocked by Stillmoor Blocker because a block contains websites or usage based breaks along with 'block "
    "unsupported browsers' being enabled under Settings > Block Strictness.";
constexpr std::string_view kSafariWebAppPrefix = "com.apple.safari.webapp.";
constexpr std::string_view kSpotlightIdentifier = "com.apple.spotlight";
// A regular expression handed to findProcess; the dot is escaped so that it only matches a literal
// dot.
constexpr std::string_view kSafariServicesPattern = "[L]ibrary/Frameworks/SafariServices\\.framework";

engine::Notice blockedNotice(std::string title, std::string_view subject) {
    return {std::move(title), std::string(subject) + std::string(kBlockedEnding), false};
}

// Sends every running Spotlight the termination; whether any was there.
bool closeSpotlight(const BrowserClosing& context) {
    bool closed = false;
    for (const auto& application : context.workspace.runningApplications()) {
        // Compared lower-cased, so an identifier in any letter case matches.
        if (shared::lowerCased(application.bundleIdentifier) != kSpotlightIdentifier) continue;
        platform::endApplication(context.workspace, application, context.console);
        closed = true;
    }
    return closed;
}

}  // namespace

void closeIfUnsupported(const BrowserClosing& context, const platform::RunningApplication& application,
                        std::string_view identifier) {
    // The web-app prefix is lower-case, so `identifier` must already be lower-cased for it to
    // match.
    if (auto name = unsupportedBrowserName(identifier)) {
        platform::endApplication(context.workspace, application, context.console);
        context.notify(blockedNotice("Unsupported browser blocked!", *name));
    } else if (identifier.starts_with(kSafariWebAppPrefix)) {
        platform::endApplication(context.workspace, application, context.console);
        context.notify(blockedNotice("Safari web app blocked!", "A Safari web app"));
    }
}

void closeWebPreviews(const BrowserClosing& context) {
    // No list from the window server: nothing to judge by.
    auto windows = context.windows.onScreenWindows();
    if (!windows) return;
    int spotlightWindows = 0;
    for (const auto& window : *windows) {
        if (!window.ownerName || shared::lowerCased(*window.ownerName) != "spotlight") continue;
        if (!window.top || !(*window.top > 0)) continue;
        // The first qualifying window only counts: with tops 0, 40 and 80, the one at 0 is
        // skipped, 40 makes the count 1, and 80 is the first that goes on.
        if (++spotlightWindows < 2) continue;
        if (!isWebPreviewRunning(context.processes, context.session)) continue;
        // A notice goes out only when a Spotlight was actually found and sent the termination.
        if (closeSpotlight(context)) {
            context.notify(blockedNotice("Web preview blocked!", "A possible web preview"));
        }
    }
}

bool isWebPreviewRunning(platform::Processes& processes, const platform::Session& session) {
    return enforcement::findProcess(processes, session, std::string(kSafariServicesPattern));
}

}  // namespace stillmoor::browsers
