#include "app/browsers/browser_tables.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

class BrowserTablesTest : public BrowserFixture {};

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

// A row's family agrees with the rest of the row: the relay its manifest names, the store its
// extension comes from and how its processes are probed.
TEST(BrowserTables, EachRowsFamilyAgreesWithTheRestOfItsRow) {
    for (const auto& browser : supportedBrowsers()) {
        SCOPED_TRACE(browser.key);
        const auto& family = browser.family;
        EXPECT_EQ(isSafari(browser), browser.key == "safari");
        EXPECT_EQ(isSafari(browser), browser.bundleIdentifier == kSafariBundleIdentifier);
        EXPECT_EQ(isSafari(browser), browser.manifestFolder.empty());
        EXPECT_EQ(isSafari(browser), browser.hostProgram.empty());
        EXPECT_EQ(isSafari(browser), browser.helpWord.empty());
        EXPECT_EQ(std::holds_alternative<GeckoFamily>(family), browser.hostProgram == "GeckoRelay");
        if (const auto* gecko = std::get_if<GeckoFamily>(&family)) {
            EXPECT_EQ(browser.profileArguments, ProfileArguments::gecko);
            EXPECT_EQ(browser.watch.commandLine, CommandLineProbe::gecko);
            EXPECT_FALSE(gecko->applications.empty());
        }
        if (const auto* chromium = std::get_if<ChromiumFamily>(&family)) {
            // Edge alone installs from Microsoft's store, and has the relay of its own.
            EXPECT_EQ(chromium->storeId == chromium_preferences::kEdgeStoreId, browser.hostProgram == "CobaltRelay");
            EXPECT_EQ(chromium->form == ChromiumFamily::Form::edge, browser.hostProgram == "CobaltRelay");
        }
        if (std::holds_alternative<ChromiumFamily>(family) || std::holds_alternative<OperaFamily>(family)) {
            EXPECT_EQ(browser.watch.commandLine, CommandLineProbe::chromium);
        }
    }
}

// The manifest writer serves a folder once for all its rows: they must agree on what it holds.
TEST(BrowserTables, RowsSharingAManifestFolderAgreeOnItsRelayAndPolicy) {
    std::map<std::string_view, const SupportedBrowser*> first;
    for (const auto& browser : supportedBrowsers()) {
        if (isSafari(browser)) continue;
        SCOPED_TRACE(browser.key);
        auto [known, added] = first.try_emplace(browser.manifestFolder, &browser);
        if (added) continue;
        EXPECT_EQ(browser.hostProgram, known->second->hostProgram);
        if (browser.manifestPolicy && known->second->manifestPolicy) {
            EXPECT_EQ(browser.manifestPolicy->domain, known->second->manifestPolicy->domain);
        }
    }
}

// The page keeps its own display names, but only for browsers the agent can name.
TEST(BrowserTables, PageNamesEverySupportedBrowserAndOnlyKnownOnes) {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "web/js/browsers.js");
    ASSERT_TRUE(file) << "web/js/browsers.js";
    std::stringstream whole;
    whole << file.rdbuf();
    const std::string text = whole.str();
    const auto begin = text.find("const BROWSER_NAMES = {");
    ASSERT_NE(begin, std::string::npos);
    const auto end = text.find("};", begin);
    ASSERT_NE(end, std::string::npos);
    // One `key: "Name",` a line.
    std::set<std::string> pageKeys;
    std::istringstream lines(text.substr(begin, end - begin));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const auto key = line.find_first_not_of(' ');
        const auto colon = line.find(':');
        if (key == std::string::npos || colon == std::string::npos) continue;
        pageKeys.insert(line.substr(key, colon - key));
    }
    ASSERT_FALSE(pageKeys.empty());

    std::set<std::string> rowKeys;
    for (const auto& browser : supportedBrowsers()) {
        rowKeys.emplace(browser.key);
        EXPECT_TRUE(pageKeys.contains(std::string(browser.key))) << browser.key << " has no name on the page";
    }
    for (const auto& browser : unsupportedBrowsers()) rowKeys.emplace(browser.key);
    for (const auto& key : pageKeys) EXPECT_TRUE(rowKeys.contains(key)) << key << " names no browser row";
}

// Each row's check, run on a root with no browser files, answers under the row's key and no other.
TEST_F(BrowserTablesTest, EachRowsCheckAnswersUnderItsOwnKey) {
    for (const auto& browser : supportedBrowsers()) {
        if (isSafari(browser)) continue;
        check(browser.key);
        state.withLock([&](BrowserStateData& data) {
            ASSERT_EQ(data.extensionOkFlags.size(), 1u) << browser.key;
            EXPECT_EQ(data.extensionOkFlags.begin()->first, browser.key);
            data.extensionOkFlags.clear();
            data.extensionProblems.clear();
        });
    }
}

TEST(BrowserTables, UnsupportedBrowsersAreLookedUpByExactLowerCaseIdentifier) {
    EXPECT_EQ(unsupportedBrowsers().size(), 27u);
    EXPECT_EQ(unsupportedBrowserName("com.duckduckgo.macos.browser"), "DuckDuckGo");
    EXPECT_EQ(unsupportedBrowserName("com.primeum.browser"), "Ulaa");
    EXPECT_FALSE(unsupportedBrowserName("com.DuckDuckGo.macos.browser"));
}

}  // namespace
}  // namespace stillmoor::browsers
