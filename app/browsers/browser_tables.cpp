#include "app/browsers/browser_tables.h"

#include "app/browsers/chromium_check.h"
#include "app/browsers/gecko_check.h"
#include "app/browsers/opera_check.h"
#include "app/browsers/orion_check.h"

namespace stillmoor::browsers {
namespace {

constexpr std::string_view kBlink = "BlinkRelay";
constexpr std::string_view kCobalt = "CobaltRelay";
constexpr std::string_view kGecko = "GeckoRelay";
constexpr auto kChromium = ProfileArguments::chromium;
constexpr auto kGeckoStyle = ProfileArguments::gecko;
constexpr auto kNone = ProfileArguments::none;
constexpr std::optional<UserDataDirPolicy> kChrome = kChromeUserDataDirPolicy;
constexpr std::optional<UserDataDirPolicy> kSidekick = kSidekickUserDataDirPolicy;
constexpr std::optional<UserDataDirPolicy> kNoPolicy;
constexpr auto kNoProbe = CommandLineProbe::none;
constexpr auto kChromiumProbe = CommandLineProbe::chromium;
constexpr auto kGeckoProbe = CommandLineProbe::gecko;

}  // namespace

const std::vector<SupportedBrowser>& supportedBrowsers() {
    static const std::vector<SupportedBrowser> browsers{
        {"safari", kSafariBundleIdentifier, "", "", kNoPolicy, "", kNone, nullptr,
         {"Safari", false, nullptr, kNoProbe, ""}},
        {"msedge", "com.microsoft.edgemac", "Microsoft Edge", kCobalt, kNoPolicy, "edge", kChromium, checkEdgeExtension,
         {"Edge", true, &kEdgeForceInstallPolicy, kChromiumProbe, "Microsoft Edge"}},
        {"msedgebeta", "com.microsoft.edgemac.Beta", "Microsoft Edge Beta", kCobalt, kNoPolicy, "edge", kChromium,
         checkEdgeBetaExtension,
         {"Edge Beta", true, &kEdgeForceInstallPolicy, kChromiumProbe, "Microsoft Edge Beta"}},
        {"msedgedev", "com.microsoft.edgemac.Dev", "Microsoft Edge Dev", kCobalt, kNoPolicy, "edge", kChromium,
         checkEdgeDevExtension,
         {"Edge Dev", true, &kEdgeForceInstallPolicy, kChromiumProbe, "Microsoft Edge Dev"}},
        {"chrome", "com.google.Chrome", "Google/Chrome", kBlink, kChrome, "chrome", kChromium, checkChromeExtension,
         {"Chrome", true, &kChromeForceInstallPolicy, kChromiumProbe, "Google Chrome"}},
        {"chromebeta", "com.google.Chrome.beta", "Google/Chrome Beta", kBlink, kChrome, "chrome", kChromium,
         checkChromeBetaExtension,
         {"Chrome Beta", true, &kChromeForceInstallPolicy, kChromiumProbe, "Google Chrome Beta"}},
        {"chromedev", "com.google.Chrome.dev", "Google/Chrome Dev", kBlink, kChrome, "chrome", kChromium,
         checkChromeDevExtension,
         {"Chrome Dev", true, &kChromeForceInstallPolicy, kChromiumProbe, "Google Chrome Dev"}},
        {"brave", "com.brave.Browser", "Google/Chrome", kBlink, kChrome, "brave", kChromium, checkBraveExtension,
         {"Brave", true, &kBraveForceInstallPolicy, kChromiumProbe, "Brave Browser"}},
        {"bravebeta", "com.brave.Browser.beta", "Google/Chrome Beta", kBlink, kChrome, "brave", kChromium,
         checkBraveBetaExtension,
         {"Brave Beta", true, &kBraveForceInstallPolicy, kChromiumProbe, "Brave Browser Beta"}},
        {"bravenightly", "com.brave.Browser.nightly", "Google/Chrome", kBlink, kChrome, "brave", kChromium,
         checkBraveNightlyExtension,
         {"Brave Nightly", true, &kBraveForceInstallPolicy, kChromiumProbe, "Brave Browser Nightly"}},
        {"firefox", "org.mozilla.firefox", "Mozilla", kGecko, kNoPolicy, "firefox", kGeckoStyle, checkFirefoxExtension,
         {"Firefox", false, nullptr, kGeckoProbe, "Firefox"}},
        {"firefoxdev", "org.mozilla.firefoxdeveloperedition", "Mozilla", kGecko, kNoPolicy, "firefox", kGeckoStyle,
         checkFirefoxDevExtension,
         {"Firefox Dev", false, nullptr, kGeckoProbe, "Firefox Developer Edition"}},
        {"firefoxnightly", "org.mozilla.nightly", "Mozilla", kGecko, kNoPolicy, "firefox", kGeckoStyle,
         checkFirefoxNightlyExtension,
         {"Firefox Nightly", false, nullptr, kGeckoProbe, "Firefox Nightly"}},
        {"opera", "com.operasoftware.Opera", "Google/Chrome", kBlink, kChrome, "opera", kChromium, checkOperaExtension,
         {"Opera", false, nullptr, kChromiumProbe, "Opera"}},
        {"operabeta", "com.operasoftware.OperaNext", "Google/Chrome Beta", kBlink, kChrome, "opera", kChromium,
         checkOperaBetaExtension,
         {"Opera Beta", false, nullptr, kChromiumProbe, "Opera Beta"}},
        {"operadev", "com.operasoftware.OperaDeveloper", "Google/Chrome Dev", kBlink, kChrome, "opera", kChromium,
         checkOperaDevExtension,
         {"Opera Dev", false, nullptr, kChromiumProbe, "Opera Developer"}},
        {"operagx", "com.operasoftware.OperaGX", "Google/Chrome", kBlink, kChrome, "opera", kNone,
         checkOperaGXExtension,
         {"Opera GX", false, nullptr, kChromiumProbe, "Opera GX"}},
        {"vivaldi", "com.vivaldi.Vivaldi", "Google/Chrome", kBlink, kChrome, "vivaldi", kChromium,
         checkVivaldiExtension,
         {"Vivaldi", true, nullptr, kChromiumProbe, "Vivaldi"}},
        {"sidekick", "com.pushplaylabs.sidekick", "Sidekick", kBlink, kSidekick, "sidekick", kChromium,
         checkSidekickExtension,
         {"Sidekick", false, nullptr, kChromiumProbe, "Sidekick"}},
        {"librewolf", "org.mozilla.librewolf", "Librewolf", kGecko, kNoPolicy, "librewolf", kGeckoStyle,
         checkLibreWolfExtension,
         {"LibreWolf", false, nullptr, kGeckoProbe, "LibreWolf"}},
        {"arc", "company.thebrowser.Browser", "Google/Chrome", kBlink, kChrome, "arc", kChromium, checkArcExtension,
         {"Arc", false, nullptr, kChromiumProbe, "Arc"}},
        {"zen", "app.zen-browser.zen", "Mozilla", kGecko, kNoPolicy, "zen", kGeckoStyle, checkZenExtension,
         {"Zen", false, nullptr, kGeckoProbe, "Zen Browser"}},
        {"ecosia", "org.ecosia.browser", "EcosiaBrowser", kBlink, kNoPolicy, "ecosia", kChromium, checkEcosiaExtension,
         {"Ecosia", false, nullptr, kChromiumProbe, "Ecosia Browser"}},
        {"orion", "com.kagi.kagimacOS", "Google/Chrome", kBlink, kNoPolicy, "orion", kNone, checkOrionExtension,
         {"Orion", false, nullptr, kNoProbe, ""}},
        {"atlas", "com.openai.atlas", "Google/Chrome", kBlink, kNoPolicy, "atlas", kChromium, checkAtlasExtension,
         {"Atlas", false, nullptr, kChromiumProbe, "Atlas"}},
        {"dia", "company.thebrowser.dia", "Google/Chrome", kBlink, kChrome, "dia", kChromium, checkDiaExtension,
         {"Dia", false, nullptr, kChromiumProbe, "Dia"}},
        {"comet", "ai.perplexity.comet", "Google/Chrome", kBlink, kChrome, "comet", kChromium, checkCometExtension,
         {"Comet", false, nullptr, kChromiumProbe, "Comet"}},
        {"floorp", "org.mozilla.floorp", "Mozilla", kGecko, kNoPolicy, "floorp", kGeckoStyle, checkFloorpExtension,
         {"Floorp", false, nullptr, kGeckoProbe, "Floorp"}},
        {"mullvad", "net.mullvad.mullvadbrowser", "Mozilla", kGecko, kNoPolicy, "mullvad", kGeckoStyle,
         checkMullvadExtension,
         {"Mullvad", false, nullptr, kGeckoProbe, "Mullvad Browser"}},
    };
    return browsers;
}

const SupportedBrowser* findSupportedBrowser(std::string_view key) {
    for (const auto& browser : supportedBrowsers()) {
        if (browser.key == key) return &browser;
    }
    return nullptr;
}

const std::vector<UnsupportedBrowser>& unsupportedBrowsers() {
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
    return browsers;
}

std::optional<std::string_view> unsupportedBrowserName(std::string_view bundleIdentifier) {
    for (const auto& browser : unsupportedBrowsers()) {
        if (browser.bundleIdentifier == bundleIdentifier) return browser.displayName;
    }
    return std::nullopt;
}

}  // namespace stillmoor::browsers
