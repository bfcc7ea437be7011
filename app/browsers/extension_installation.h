#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"
#include "platform/alerts.h"
#include "platform/dispatch.h"
#include "platform/safari_services.h"
#include "platform/session.h"
#include "platform/workspace.h"

// The settings page's actions beside the browser list: open a browser at the help page for its
// extension's problem, repair a browser whose files are missing, open a download page. All start
// on the main thread.
namespace stillmoor::browsers {

inline constexpr std::string_view kHelpSite = "https://stillmoor.app";
inline constexpr std::string_view kChromeDownloadPage = "https://www.google.com/chrome/";
inline constexpr std::string_view kFirefoxDownloadPage = "https://www.mozilla.org/firefox/new/";

struct BrowserActionsContext {
    const BrowserEnvironment& environment;  // the manifests are written again first
    platform::Workspace& workspace;
    platform::Alerts& alerts;
    platform::SafariServices& safari;
    const platform::Session& session;  // the system version decides how a browser is opened
    platform::Dispatch& dispatch;      // the relaunch after a repair
    BrowserState& state;               // the problems the checks found
    std::ostream& console;             // a browser that could not be ended
};

// Writes the manifests, then opens the browser of `browser` (a key of the browser list) at its
// family's help page with the reason of its problem, in the profile concerned. For Safari the page
// follows `safariStatus`, the code the browser list kept, and Safari's extension settings open too;
// without full disk access only that help page opens, in the default browser.
void installBrowserExtension(const BrowserActionsContext& context, std::string_view browser, std::int64_t safariStatus);

// Warns that files are missing; once the warning is closed, quits every running instance of the
// browser, writes the manifests and, 5 seconds later on the main queue, starts it at its help page.
void refreshBrowser(const BrowserActionsContext& context, std::string_view browser);

void openChromeDownloadPage(const BrowserActionsContext& context);
void openFirefoxDownloadPage(const BrowserActionsContext& context);

}  // namespace stillmoor::browsers
