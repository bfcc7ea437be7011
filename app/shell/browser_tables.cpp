/*
 * Holds a fixed table of bundle identifiers and display names for browsers the extensions do not
 * support, and looks a name up by exact identifier.
 */
#include "app/shell/browser_tables.h"

namespace stillmoor::shell {

const std::vector<UnsupportedBrowser>& unsupportedBrowsers() {
    // Built once on the first call, with thread-safe initialisation of the local static; the
    // string_view members refer to literals, so they stay valid for the whole run. Some display
    // names appear under two identifiers.
    static const std::vector<UnsupportedBrowser> browsers{
        {"org.chromium.chromium", "Chromium"},
        {"com.google.chrome.canary", "Chrome Canary"},
        {"com.microsoft.edgemac.canary", "Edge Canary"},
        {"com.duckduckgo.macos.browser", "DuckDuckGo"},
        {"com.duckduckgo.mobile.ios", "DuckDuckGo"},
        {"org.lunascape.phoebe", "Phoebe"},
        {"org.waterfoxproject.waterfox", "Waterfox"},
        {"net.waterfox.waterfox", "Waterfox"},
        {"org.mozilla.seamonkey", "SeaMonkey"},
        {"com.avast.browser", "Avast Secure Browser"},
        {"ru.yandex.desktop.yandex-browser", "Yandex"},
        {"com.tencent.qqbrowser", "QQ Browser"},
        {"com.maxthon.mac.maxthon", "Maxthon Browser"},
        {"org.torproject.torbrowser", "Tor Browser"},
        {"com.viasat.browser", "Viasat Browser"},
        {"org.blisk.blisk", "Blisk"},
        {"com.flashpeak.slimjet", "Slimjet"},
        {"com.hiddenreflex.epic", "Epic"},
        {"com.coccoc.coccoc", "CocCoc"},
        {"com.naver.whale", "Naver Whale"},
        {"com.electron.min", "Min"},
        {"com.sigmaos.sigmaos.macos", "SigmaOS"},
        {"com.kahfbrowser.browser", "Kahf Browser"},
        {"com.shift.browser", "Shift"},
        {"com.operasoftware.operaair", "Opera Air"},
        {"com.operasoftware.operaneon", "Opera Neon"},
        {"com.primeum.browser", "Ulaa"},
    };
    // Returned by reference to the one static table, never a fresh copy.
    return browsers;
}

std::optional<std::string_view> unsupportedBrowserName(std::string_view bundleIdentifier) {
    // Linear scan in table order with case-sensitive equality; an empty or mixed-case identifier
    // finds nothing.
    for (const auto& browser : unsupportedBrowsers()) {
        if (browser.bundleIdentifier == bundleIdentifier) return browser.displayName;
    }
    return std::nullopt;
}

}  // namespace stillmoor::shell
