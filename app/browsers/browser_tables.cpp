#include "app/browsers/browser_tables.h"

#include "app/browsers/chromium_check.h"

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

}  // namespace

const std::vector<SupportedBrowser>& supportedBrowsers() {
    static const std::vector<SupportedBrowser> browsers{
        {"safari", kSafariBundleIdentifier, "", "", kNoPolicy, "", kNone, nullptr},
        {"msedge", "com.microsoft.edgemac", "Microsoft Edge", kCobalt, kNoPolicy, "edge", kChromium, checkEdgeExtension},
        {"msedgebeta", "com.microsoft.edgemac.Beta", "Microsoft Edge Beta", kCobalt, kNoPolicy, "edge", kChromium,
         checkEdgeBetaExtension},
        {"msedgedev", "com.microsoft.edgemac.Dev", "Microsoft Edge Dev", kCobalt, kNoPolicy, "edge", kChromium,
         checkEdgeDevExtension},
        {"chrome", "com.google.Chrome", "Google/Chrome", kBlink, kChrome, "chrome", kChromium, checkChromeExtension},
        {"chromebeta", "com.google.Chrome.beta", "Google/Chrome Beta", kBlink, kChrome, "chrome", kChromium,
         checkChromeBetaExtension},
        {"chromedev", "com.google.Chrome.dev", "Google/Chrome Dev", kBlink, kChrome, "chrome", kChromium,
         checkChromeDevExtension},
        {"brave", "com.brave.Browser", "Google/Chrome", kBlink, kChrome, "brave", kChromium, nullptr},
        {"bravebeta", "com.brave.Browser.beta", "Google/Chrome Beta", kBlink, kChrome, "brave", kChromium, nullptr},
        {"bravenightly", "com.brave.Browser.nightly", "Google/Chrome", kBlink, kChrome, "brave", kChromium, nullptr},
        {"firefox", "org.mozilla.firefox", "Mozilla", kGecko, kNoPolicy, "firefox", kGeckoStyle, nullptr},
        {"firefoxdev", "org.mozilla.firefoxdeveloperedition", "Mozilla", kGecko, kNoPolicy, "firefox", kGeckoStyle,
         nullptr},
        {"firefoxnightly", "org.mozilla.nightly", "Mozilla", kGecko, kNoPolicy, "firefox", kGeckoStyle, nullptr},
        {"opera", "com.operasoftware.Opera", "Google/Chrome", kBlink, kChrome, "opera", kChromium, nullptr},
        {"operabeta", "com.operasoftware.OperaNext", "Google/Chrome Beta", kBlink, kChrome, "opera", kChromium, nullptr},
        {"operadev", "com.operasoftware.OperaDeveloper", "Google/Chrome Dev", kBlink, kChrome, "opera", kChromium,
         nullptr},
        {"operagx", "com.operasoftware.OperaGX", "Google/Chrome", kBlink, kChrome, "opera", kNone, nullptr},
        {"vivaldi", "com.vivaldi.Vivaldi", "Google/Chrome", kBlink, kChrome, "vivaldi", kChromium, nullptr},
        {"sidekick", "com.pushplaylabs.sidekick", "Sidekick", kBlink, kSidekick, "sidekick", kChromium, nullptr},
        {"librewolf", "org.mozilla.librewolf", "Librewolf", kGecko, kNoPolicy, "librewolf", kGeckoStyle, nullptr},
        {"arc", "company.thebrowser.Browser", "Google/Chrome", kBlink, kChrome, "arc", kChromium, nullptr},
        {"zen", "app.zen-browser.zen", "Mozilla", kGecko, kNoPolicy, "zen", kGeckoStyle, nullptr},
        {"ecosia", "org.ecosia.browser", "EcosiaBrowser", kBlink, kNoPolicy, "ecosia", kChromium, nullptr},
        {"orion", "com.kagi.kagimacOS", "Google/Chrome", kBlink, kNoPolicy, "orion", kNone, nullptr},
        {"atlas", "com.openai.atlas", "Google/Chrome", kBlink, kNoPolicy, "atlas", kChromium, nullptr},
        {"dia", "company.thebrowser.dia", "Google/Chrome", kBlink, kChrome, "dia", kChromium, nullptr},
        {"comet", "ai.perplexity.comet", "Google/Chrome", kBlink, kChrome, "comet", kChromium, nullptr},
        {"floorp", "org.mozilla.floorp", "Mozilla", kGecko, kNoPolicy, "floorp", kGeckoStyle, nullptr},
        {"mullvad", "net.mullvad.mullvadbrowser", "Mozilla", kGecko, kNoPolicy, "mullvad", kGeckoStyle, nullptr},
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
