#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_families.h"
#include "app/browsers/browser_probes.h"
#include "app/browsers/user_data_dir_policy.h"

namespace stillmoor::browsers {

inline constexpr std::string_view kSafariBundleIdentifier = "com.apple.Safari";
// The Safari app extension, as Safari Services names it and as Safari's lists key it (with the
// signing team).
inline constexpr std::string_view kSafariExtensionIdentifier = "com.stillmoorhq.blocker-safari-ext";
inline constexpr std::string_view kSafariExtensionListKey = "com.stillmoorhq.blocker-safari-ext (QZ7R4MK2XT)";
// The product's Firefox-family add-on.
inline constexpr std::string_view kGeckoAddonIdentifier = "extension@stillmoor.app";

// The relays the manifests name, in the product's folder of the shared Application Support folder.
inline constexpr std::string_view kBlinkRelay = "BlinkRelay";
inline constexpr std::string_view kCobaltRelay = "CobaltRelay";
inline constexpr std::string_view kGeckoRelay = "GeckoRelay";

// How a profile is handed to a browser opened at a help page.
enum class ProfileArguments { none, chromium, gecko };

// How the extension watchdog treats a running browser.
struct WatchedBrowser {
    std::string_view displayName;                      // in its warnings and notices
    bool webApps = false;                              // its site applications ("<identifier>.app.") are closed with it
    const ForceInstallPolicy* forceInstall = nullptr;  // a policy that makes its check unnecessary
    CommandLineProbe commandLine = CommandLineProbe::none;
    std::string_view applicationName = {};  // of its bundle, for the command-line probe
};

// A browser channel whose extension the product supports.
struct SupportedBrowser {
    std::string_view key;  // lower case: the page's and the problems' name for it
    std::string_view bundleIdentifier;
    std::string_view manifestFolder = {};  // under the user's Application Support; empty for Safari
    std::string_view hostProgram = {};     // in the shared folder; empty for Safari
    std::optional<UserDataDirPolicy> manifestPolicy = std::nullopt;  // whose folder must also hold the manifest
    // A channel without a row of its own that gets the manifest in this row's folder too.
    std::string_view unlistedChannel = {};
    std::string_view helpWord = {};  // of the help page; empty for Safari
    ProfileArguments profileArguments = ProfileArguments::none;
    BrowserFamily family;  // what its extension check reads
    WatchedBrowser watch;
};

// The 29 channels in the order the browser list tests them. The watchdog tries them in this order
// too; no identifier of one matches another's, so the order decides nothing there.
const std::vector<SupportedBrowser>& supportedBrowsers();
const SupportedBrowser* findSupportedBrowser(std::string_view key);

bool isSafari(const SupportedBrowser& browser);

// The browser's extension check, the one of its family: true when the extension is usable there (or
// there is nothing to examine). Runs with the browser state's lock held; sets the browser's OK flag
// to its result and may record a problem under its key. Safari's check gives a status instead: true
// when that status is the usable one.
bool checkExtension(const SupportedBrowser& browser, const ExtensionCheckContext& context, BrowserStateData& state);

// A browser the extensions do not support: its bundle identifier in lower case, its name, and the
// key the settings page knows it by.
struct UnsupportedBrowser {
    std::string_view bundleIdentifier;
    std::string_view displayName;
    std::string_view key;
};

// The browsers closed while a locked website block runs and the user blocks unsupported ones, in
// their stored order.
const std::vector<UnsupportedBrowser>& unsupportedBrowsers();

// The display name for `bundleIdentifier` (compared exactly: callers lower-case it first).
std::optional<std::string_view> unsupportedBrowserName(std::string_view bundleIdentifier);

}  // namespace stillmoor::browsers
