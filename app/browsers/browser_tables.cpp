/*
 * Keeps the agent's two browser tables and the lookups over them. The supported table gives, for
 * each browser the product works with: its bundle identifier; the folder and relay of its
 * native-messaging manifest; its help-page word; the BrowserFamily that picks its extension check;
 * and what the watchdog probes. The unsupported table holds browsers that are only reported when
 * installed. Each table is a function-local static built on first call and never changed, so
 * references and pointers into it stay valid for the process. checkExtension sends an entry to its
 * family's check through the variant.
 */
#include "app/browsers/browser_tables.h"

#include <type_traits>

#include "app/browsers/chromium_check.h"
#include "app/browsers/gecko_check.h"
#include "app/browsers/opera_check.h"
#include "app/browsers/orion_check.h"
#include "app/browsers/safari_check.h"
#include "shared/private_mode_policy.h"

namespace stillmoor::browsers {
namespace {

using Form = ChromiumFamily::Form;
using PrivateWindows = ChromiumFamily::PrivateWindows;

}  // namespace

// Entry order is the order in which buildBrowserList runs the checks and lists keys in each field
// of its reply. The keys here are all different, so findSupportedBrowser's first match is the only
// one.
const std::vector<SupportedBrowser>& supportedBrowsers() {
    // Designated initializers must name fields in the order SupportedBrowser declares them. A new
    // entry therefore keeps the order used here (key, bundleIdentifier, manifestFolder,
    // hostProgram, manifestPolicy, unlistedChannel, helpWord, profileArguments, family, watch) and
    // may leave any field out. The "safari" entry sets no manifestFolder or hostProgram:
    // buildBrowserList handles Safari before hasFilesInPlace, which reads both. A function-local
    // static is initialized once, even when first calls race.
    static const std::vector<SupportedBrowser> browsers{
        {
            .key = "safari",
            .bundleIdentifier = kSafariBundleIdentifier,
            .family = SafariFamily{},
            .watch = {.displayName = "Safari"},
        },
        {
            .key = "msedge",
            .bundleIdentifier = "com.microsoft.edgemac",
            .manifestFolder = "Microsoft Edge",
            .hostProgram = kCobaltRelay,
            .helpWord = "edge",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Microsoft Edge",
                                     .userDataDirPolicy = kEdgeUserDataDirPolicy,
                                     .form = Form::edge,
                                     .storeId = chromium_preferences::kEdgeStoreId,
                                     .privateModePolicy = &shared::edgePrivateModePolicy()},
            .watch = {.displayName = "Edge",
                      .webApps = true,
                      .forceInstall = &kEdgeForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Microsoft Edge"},
        },
        {
            .key = "msedgebeta",
            .bundleIdentifier = "com.microsoft.edgemac.Beta",
            .manifestFolder = "Microsoft Edge Beta",
            .hostProgram = kCobaltRelay,
            .helpWord = "edge",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Microsoft Edge Beta",
                                     .userDataDirPolicy = kEdgeUserDataDirPolicy,
                                     .form = Form::edge,
                                     .storeId = chromium_preferences::kEdgeStoreId,
                                     .privateModePolicy = &shared::edgePrivateModePolicy()},
            .watch = {.displayName = "Edge Beta",
                      .webApps = true,
                      .forceInstall = &kEdgeForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Microsoft Edge Beta"},
        },
        {
            .key = "msedgedev",
            .bundleIdentifier = "com.microsoft.edgemac.Dev",
            .manifestFolder = "Microsoft Edge Dev",
            .hostProgram = kCobaltRelay,
            .helpWord = "edge",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Microsoft Edge Dev",
                                     .userDataDirPolicy = kEdgeUserDataDirPolicy,
                                     .form = Form::edge,
                                     .storeId = chromium_preferences::kEdgeStoreId,
                                     .privateModePolicy = &shared::edgePrivateModePolicy()},
            .watch = {.displayName = "Edge Dev",
                      .webApps = true,
                      .forceInstall = &kEdgeForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Microsoft Edge Dev"},
        },
        {
            .key = "chrome",
            .bundleIdentifier = "com.google.Chrome",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "chrome",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Google/Chrome",
                                     .userDataDirPolicy = kChromeUserDataDirPolicy,
                                     .form = Form::chrome,
                                     .privateModePolicy = &shared::chromePrivateModePolicy()},
            .watch = {.displayName = "Chrome",
                      .webApps = true,
                      .forceInstall = &kChromeForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Google Chrome"},
        },
        {
            .key = "chromebeta",
            .bundleIdentifier = "com.google.Chrome.beta",
            .manifestFolder = "Google/Chrome Beta",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "chrome",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Google/Chrome Beta",
                                     .userDataDirPolicy = kChromeUserDataDirPolicy,
                                     .form = Form::chrome,
                                     .privateModePolicy = &shared::chromePrivateModePolicy()},
            .watch = {.displayName = "Chrome Beta",
                      .webApps = true,
                      .forceInstall = &kChromeForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Google Chrome Beta"},
        },
        {
            .key = "chromedev",
            .bundleIdentifier = "com.google.Chrome.dev",
            .manifestFolder = "Google/Chrome Dev",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "chrome",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Google/Chrome Dev",
                                     .userDataDirPolicy = kChromeUserDataDirPolicy,
                                     .form = Form::chrome,
                                     .privateModePolicy = &shared::chromePrivateModePolicy()},
            .watch = {.displayName = "Chrome Dev",
                      .webApps = true,
                      .forceInstall = &kChromeForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Google Chrome Dev"},
        },
        {
            .key = "brave",
            .bundleIdentifier = "com.brave.Browser",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .unlistedChannel = "com.brave.Browser.dev",
            .helpWord = "brave",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/BraveSoftware/Brave-Browser",
                                     .userDataDirPolicy = kBraveUserDataDirPolicy,
                                     .privateModePolicy = &shared::bravePrivateModePolicy()},
            .watch = {.displayName = "Brave",
                      .webApps = true,
                      .forceInstall = &kBraveForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Brave Browser"},
        },
        {
            .key = "bravebeta",
            .bundleIdentifier = "com.brave.Browser.beta",
            .manifestFolder = "Google/Chrome Beta",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "brave",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/BraveSoftware/Brave-Browser-Beta",
                                     .userDataDirPolicy = kBraveUserDataDirPolicy,
                                     .privateModePolicy = &shared::bravePrivateModePolicy()},
            .watch = {.displayName = "Brave Beta",
                      .webApps = true,
                      .forceInstall = &kBraveForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Brave Browser Beta"},
        },
        {
            .key = "bravenightly",
            .bundleIdentifier = "com.brave.Browser.nightly",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "brave",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/BraveSoftware/Brave-Browser-Nightly",
                                     .userDataDirPolicy = kBraveUserDataDirPolicy,
                                     .privateModePolicy = &shared::bravePrivateModePolicy()},
            .watch = {.displayName = "Brave Nightly",
                      .webApps = true,
                      .forceInstall = &kBraveForceInstallPolicy,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Brave Browser Nightly"},
        },
        {
            .key = "firefox",
            .bundleIdentifier = "org.mozilla.firefox",
            .manifestFolder = "Mozilla",
            .hostProgram = kGeckoRelay,
            .helpWord = "firefox",
            .profileArguments = ProfileArguments::gecko,
            .family = GeckoFamily{.profilesFolder = "/Firefox", .applications = {"Firefox.app"}},
            .watch = {.displayName = "Firefox", .commandLine = CommandLineProbe::gecko, .applicationName = "Firefox"},
        },
        {
            .key = "firefoxdev",
            .bundleIdentifier = "org.mozilla.firefoxdeveloperedition",
            .manifestFolder = "Mozilla",
            .hostProgram = kGeckoRelay,
            .helpWord = "firefox",
            .profileArguments = ProfileArguments::gecko,
            .family = GeckoFamily{.profilesFolder = "/Firefox", .applications = {"Firefox Developer Edition.app"}},
            .watch = {.displayName = "Firefox Dev",
                      .commandLine = CommandLineProbe::gecko,
                      .applicationName = "Firefox Developer Edition"},
        },
        {
            .key = "firefoxnightly",
            .bundleIdentifier = "org.mozilla.nightly",
            .manifestFolder = "Mozilla",
            .hostProgram = kGeckoRelay,
            .helpWord = "firefox",
            .profileArguments = ProfileArguments::gecko,
            .family = GeckoFamily{.profilesFolder = "/Firefox", .applications = {"Firefox Nightly.app"}},
            .watch = {.displayName = "Firefox Nightly",
                      .commandLine = CommandLineProbe::gecko,
                      .applicationName = "Firefox Nightly"},
        },
        {
            .key = "opera",
            .bundleIdentifier = "com.operasoftware.Opera",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "opera",
            .profileArguments = ProfileArguments::chromium,
            .family = OperaFamily{.userDataFolder = "/com.operasoftware.Opera"},
            .watch = {.displayName = "Opera", .commandLine = CommandLineProbe::chromium, .applicationName = "Opera"},
        },
        {
            .key = "operabeta",
            .bundleIdentifier = "com.operasoftware.OperaNext",
            .manifestFolder = "Google/Chrome Beta",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "opera",
            .profileArguments = ProfileArguments::chromium,
            .family = OperaFamily{.userDataFolder = "/com.operasoftware.OperaNext"},
            .watch = {.displayName = "Opera Beta",
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Opera Beta"},
        },
        {
            .key = "operadev",
            .bundleIdentifier = "com.operasoftware.OperaDeveloper",
            .manifestFolder = "Google/Chrome Dev",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "opera",
            .profileArguments = ProfileArguments::chromium,
            .family = OperaFamily{.userDataFolder = "/com.operasoftware.OperaDeveloper"},
            .watch = {.displayName = "Opera Dev",
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Opera Developer"},
        },
        {
            .key = "operagx",
            .bundleIdentifier = "com.operasoftware.OperaGX",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "opera",
            .family = OperaFamily{.userDataFolder = "/com.operasoftware.OperaGX", .singleProfile = true},
            .watch = {.displayName = "Opera GX",
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Opera GX"},
        },
        {
            .key = "vivaldi",
            .bundleIdentifier = "com.vivaldi.Vivaldi",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "vivaldi",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Vivaldi", .userDataDirPolicy = kChromeUserDataDirPolicy},
            .watch = {.displayName = "Vivaldi",
                      .webApps = true,
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Vivaldi"},
        },
        {
            .key = "sidekick",
            .bundleIdentifier = "com.pushplaylabs.sidekick",
            .manifestFolder = "Sidekick",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kSidekickUserDataDirPolicy,
            .helpWord = "sidekick",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Sidekick", .userDataDirPolicy = kSidekickUserDataDirPolicy},
            .watch = {.displayName = "Sidekick",
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Sidekick"},
        },
        {
            .key = "librewolf",
            .bundleIdentifier = "org.mozilla.librewolf",
            .manifestFolder = "Librewolf",
            .hostProgram = kGeckoRelay,
            .helpWord = "librewolf",
            .profileArguments = ProfileArguments::gecko,
            .family = GeckoFamily{.profilesFolder = "/librewolf", .applications = {"LibreWolf.app"}},
            .watch = {.displayName = "LibreWolf",
                      .commandLine = CommandLineProbe::gecko,
                      .applicationName = "LibreWolf"},
        },
        {
            .key = "arc",
            .bundleIdentifier = "company.thebrowser.Browser",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "arc",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Arc/User Data", .userDataDirPolicy = kChromeUserDataDirPolicy},
            .watch = {.displayName = "Arc", .commandLine = CommandLineProbe::chromium, .applicationName = "Arc"},
        },
        {
            .key = "zen",
            .bundleIdentifier = "app.zen-browser.zen",
            .manifestFolder = "Mozilla",
            .hostProgram = kGeckoRelay,
            .helpWord = "zen",
            .profileArguments = ProfileArguments::gecko,
            .family = GeckoFamily{.profilesFolder = "/zen", .applications = {"Zen Browser.app", "Zen.app"}},
            .watch = {.displayName = "Zen", .commandLine = CommandLineProbe::gecko, .applicationName = "Zen Browser"},
        },
        {
            .key = "ecosia",
            .bundleIdentifier = "org.ecosia.browser",
            .manifestFolder = "EcosiaBrowser",
            .hostProgram = kBlinkRelay,
            .helpWord = "ecosia",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/EcosiaBrowser", .userDataDirPolicy = kChromeUserDataDirPolicy},
            .watch = {.displayName = "Ecosia",
                      .commandLine = CommandLineProbe::chromium,
                      .applicationName = "Ecosia Browser"},
        },
        {
            .key = "orion",
            .bundleIdentifier = "com.kagi.kagimacOS",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .helpWord = "orion",
            .family = OrionFamily{.folder = "/Orion"},
            .watch = {.displayName = "Orion"},
        },
        {
            .key = "atlas",
            .bundleIdentifier = "com.openai.atlas",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .helpWord = "atlas",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/com.openai.atlas/browser-data/host",
                                     .privateWindows = PrivateWindows::mustNotBeRefused},
            .watch = {.displayName = "Atlas", .commandLine = CommandLineProbe::chromium, .applicationName = "Atlas"},
        },
        {
            .key = "dia",
            .bundleIdentifier = "company.thebrowser.dia",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "dia",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Dia/User Data", .userDataDirPolicy = kChromeUserDataDirPolicy},
            .watch = {.displayName = "Dia", .commandLine = CommandLineProbe::chromium, .applicationName = "Dia"},
        },
        {
            .key = "comet",
            .bundleIdentifier = "ai.perplexity.comet",
            .manifestFolder = "Google/Chrome",
            .hostProgram = kBlinkRelay,
            .manifestPolicy = kChromeUserDataDirPolicy,
            .helpWord = "comet",
            .profileArguments = ProfileArguments::chromium,
            .family = ChromiumFamily{.userDataFolder = "/Comet", .userDataDirPolicy = kChromeUserDataDirPolicy},
            .watch = {.displayName = "Comet", .commandLine = CommandLineProbe::chromium, .applicationName = "Comet"},
        },
        {
            .key = "floorp",
            .bundleIdentifier = "org.mozilla.floorp",
            .manifestFolder = "Mozilla",
            .hostProgram = kGeckoRelay,
            .helpWord = "floorp",
            .profileArguments = ProfileArguments::gecko,
            .family = GeckoFamily{.profilesFolder = "/Floorp", .applications = {"Floorp.app"}},
            .watch = {.displayName = "Floorp", .commandLine = CommandLineProbe::gecko, .applicationName = "Floorp"},
        },
        {
            .key = "mullvad",
            .bundleIdentifier = "net.mullvad.mullvadbrowser",
            .manifestFolder = "Mozilla",
            .hostProgram = kGeckoRelay,
            .helpWord = "mullvad",
            .profileArguments = ProfileArguments::gecko,
            .family = GeckoFamily{.profilesFolder = "/MullvadBrowser", .applications = {"Mullvad Browser.app"}},
            .watch = {.displayName = "Mullvad",
                      .commandLine = CommandLineProbe::gecko,
                      .applicationName = "Mullvad Browser"},
        },
    };
    // Entries share manifests. hasFilesInPlace looks for
    // "<manifestFolder>/NativeMessagingHosts/..." under the user's Application Support, so every
    // entry whose folder is "Google/Chrome" ("brave", "opera", "arc", "orion", "atlas" and others)
    // checks the same file as "chrome". The "Mozilla" entries likewise share one file. Each entry
    // under a "Google/Chrome" folder names kChromeUserDataDirPolicy as manifestPolicy, except
    // "orion" and "atlas", so those two stop at the user's manifest and the relay. The "brave"
    // entries check manifests under that policy while their family uses kBraveUserDataDirPolicy.
    return browsers;
}

// Scans the supported table in order. An unknown or empty key gives null, and a returned pointer
// points into the static table, so it can be kept for the process.
const SupportedBrowser* findSupportedBrowser(std::string_view key) {
    for (const auto& browser : supportedBrowsers()) {
        // string_view equality is exact and case-sensitive, so "Chrome" does not find "chrome".
        if (browser.key == key) return &browser;
    }
    return nullptr;
}

// Safari is told apart by its family alone, not by key or bundle identifier. Any entry given
// SafariFamily would take Safari's status path in buildBrowserList.
bool isSafari(const SupportedBrowser& browser) { return std::holds_alternative<SafariFamily>(browser.family); }

// Gives one entry's verdict as a bool: true when its family's check finds the extension usable.
// The BrowserStateData it writes is reached only through BrowserState::withLock, so every call
// runs with the lock held. Each non-Safari check receives the entry's key, the key
// BrowserStateData's maps are kept by.
bool checkExtension(const SupportedBrowser& browser, const ExtensionCheckContext& context, BrowserStateData& state) {
    // std::visit calls the lambda with the alternative the entry holds. if constexpr instantiates
    // only the matching branch, so each family's check needs to accept only its own type, and
    // every branch must return bool so the lambda has one return type.
    return std::visit(
        [&](const auto& family) {
            using Family = std::decay_t<decltype(family)>;
            if constexpr (std::is_same_v<Family, SafariFamily>) {
                // Safari's check gives a status code, and here only usable or not is kept.
                // buildBrowserList calls checkSafariExtension itself to keep the code for the
                // repair actions.
                return checkSafariExtension(context, state) == kSafariExtensionUsable;
            } else if constexpr (std::is_same_v<Family, ChromiumFamily>) {
                // The three "msedge*" entries use Form::edge and kEdgeStoreId, and the "chrome*"
                // entries use Form::chrome. The rest use Form::other with the default
                // kChromeStoreId. Each group of three (edge, chrome, brave) shares one
                // privateModePolicy pointer, so a pointer in privateModeDisabled matches every
                // channel of its group; "vivaldi", "sidekick", "arc", "ecosia", "atlas", "dia" and
                // "comet" set none. Only "atlas" uses PrivateWindows::mustNotBeRefused and sets no
                // userDataDirPolicy.
                return checkChromiumExtension(browser.key, family, context, state);
            } else if constexpr (std::is_same_v<Family, OperaFamily>) {
                // The Opera entries use OperaFamily, so they carry no store id, user-data policy
                // or private-window setting. Only "operagx" sets singleProfile, and it is the one
                // Opera entry without profileArguments.
                return checkOperaExtension(browser.key, family, context, state);
            } else if constexpr (std::is_same_v<Family, GeckoFamily>) {
                // "firefox", "firefoxdev" and "firefoxnightly" all read "/Firefox" and are told
                // apart by applications. So a profile last used from "Firefox Nightly.app" counts
                // only for "firefoxnightly". "zen" accepts two application folders, while its
                // watch applicationName matches only "Zen Browser.app" in command lines.
                return checkGeckoExtension(browser.key, family, context, state);
            } else {
                // Stops compilation when a new BrowserFamily alternative is added without its own
                // branch above, instead of sending it to the Orion check.
                static_assert(std::is_same_v<Family, OrionFamily>);
                // "orion" is the only OrionFamily entry. It sets no manifestPolicy or
                // profileArguments, and its watch sets only a display name.
                return checkOrionExtension(browser.key, family, context, state);
            }
        },
        browser.family);
}

// Lists browsers the product does not work with. buildBrowserList lists them when installed, and
// unsupportedBrowserName names them. Each brace's three values fill UnsupportedBrowser's members
// in declaration order: bundle identifier, display name, key.
const std::vector<UnsupportedBrowser>& unsupportedBrowsers() {
    // Bundle identifiers are all different, but keys and names repeat: "ddg" and "waterfox" each
    // have two identifiers. buildBrowserList lists such a key once, whichever identifier is
    // installed, and unsupportedBrowserName gives the same name for either.
    static const std::vector<UnsupportedBrowser> browsers{
        {"org.chromium.chromium", "Chromium", "chromium"},
        {"com.google.chrome.canary", "Chrome Canary", "chromecanary"},
        {"com.microsoft.edgemac.canary", "Edge Canary", "edgecanary"},
        {"com.duckduckgo.macos.browser", "DuckDuckGo", "ddg"},
        {"com.duckduckgo.mobile.ios", "DuckDuckGo", "ddg"},
        {"org.lunascape.phoebe", "Phoebe", "phoebe"},
        {"org.waterfoxproject.waterfox", "Waterfox", "waterfox"},
        {"net.waterfox.waterfox", "Waterfox", "waterfox"},
        {"org.mozilla.seamonkey", "SeaMonkey", "seamonkey"},
        {"com.avast.browser", "Avast Secure Browser", "avast"},
        {"ru.yandex.desktop.yandex-browser", "Yandex", "yandex"},
        {"com.tencent.qqbrowser", "QQ Browser", "qq"},
        {"com.maxthon.mac.maxthon", "Maxthon Browser", "maxthon"},
        {"org.torproject.torbrowser", "Tor Browser", "tor"},
        {"com.viasat.browser", "Viasat Browser", "viasat"},
        {"org.blisk.blisk", "Blisk", "blisk"},
        {"com.flashpeak.slimjet", "Slimjet", "slimjet"},
        {"com.hiddenreflex.epic", "Epic", "epic"},
        {"com.coccoc.coccoc", "CocCoc", "coccoc"},
        {"com.naver.whale", "Naver Whale", "whale"},
        {"com.electron.min", "Min", "min"},
        {"com.sigmaos.sigmaos.macos", "SigmaOS", "sigmaos"},
        {"com.kahfbrowser.browser", "Kahf Browser", "kahf"},
        {"com.shift.browser", "Shift", "shift"},
        {"com.operasoftware.operaair", "Opera Air", "operaair"},
        {"com.operasoftware.operaneon", "Opera Neon", "operaneon"},
        {"com.primeum.browser", "Ulaa", "ulaa"},
    };
    // Like the supported table, this one is built once and never changed.
    return browsers;
}

// Searches the unsupported table only. A supported browser's identifier, or one not listed, gives
// nullopt. The returned view points into the static table, so it stays valid after the call.
std::optional<std::string_view> unsupportedBrowserName(std::string_view bundleIdentifier) {
    for (const auto& browser : unsupportedBrowsers()) {
        // Exact comparison, case included. Identifiers here are unique, so the first match is the
        // only one.
        if (browser.bundleIdentifier == bundleIdentifier) return browser.displayName;
    }
    return std::nullopt;
}

}  // namespace stillmoor::browsers
