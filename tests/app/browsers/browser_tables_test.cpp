#include "app/browsers/browser_tables.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace stillmoor::browsers {
namespace {

TEST(BrowserTables, SupportedKeysAreUniqueLowerCaseWordsInListOrder) {
    std::string keys;
    std::set<std::string_view> seen;
    for (const auto& browser : supportedBrowsers()) {
        // The browser list's reply needs no escaping only because of this.
        for (char c : browser.key) EXPECT_TRUE(c >= 'a' && c <= 'z') << browser.key;
        EXPECT_TRUE(seen.insert(browser.key).second) << browser.key;
        keys += std::string(browser.key) + " ";
    }
    EXPECT_EQ(keys,
              "safari msedge msedgebeta msedgedev chrome chromebeta chromedev brave bravebeta bravenightly firefox "
              "firefoxdev firefoxnightly opera operabeta operadev operagx vivaldi sidekick librewolf arc zen ecosia "
              "orion atlas dia comet floorp mullvad ");
    EXPECT_EQ(findSupportedBrowser("firefoxdev")->bundleIdentifier, "org.mozilla.firefoxdeveloperedition");
    EXPECT_EQ(findSupportedBrowser("Chrome"), nullptr);
}

TEST(BrowserTables, UnsupportedBrowsersAreLookedUpByExactLowerCaseIdentifier) {
    EXPECT_EQ(unsupportedBrowsers().size(), 27u);
    EXPECT_EQ(unsupportedBrowserName("com.duckduckgo.macos.browser"), "DuckDuckGo");
    EXPECT_EQ(unsupportedBrowserName("com.primeum.browser"), "Ulaa");
    EXPECT_FALSE(unsupportedBrowserName("com.DuckDuckGo.macos.browser"));
}

}  // namespace
}  // namespace stillmoor::browsers
