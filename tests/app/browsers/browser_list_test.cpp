/*
 * Tests buildBrowserList. Its reply is four "@"-separated groups of browser keys, and it leaves
 * extension problems in the shared state. In these cases the first group holds browsers whose
 * check ran without success, the second those missing files or needing a restart, the third usable
 * ones and the fourth unsupported ones. The fixture installs application bundles, manifest and
 * relay files, a profile or an extension list, and each build starts from cleared problems.
 */
#include "app/browsers/browser_list.h"

#include <string>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

class BrowserListTest : public BrowserFixture {
protected:
    // Installs the browser with its manifest in `manifestFolder` and its relay in the shared folder.
    void installWithFiles(const std::string& identifier, const std::string& manifestFolder, const std::string& relay) {
        install(identifier);
        testing::writeFile(at(kSupport + "/" + manifestFolder + "/NativeMessagingHosts/com.stillmoor.stillmoor.json"),
                           "{}");
        testing::writeFile(at("/Library/Application Support/Stillmoor/" + relay), "");
    }
    void installSafari(const std::string& list) {
        install("com.apple.Safari", "<dict><key>CFBundleShortVersionString</key><string>17.0</string></dict>");
        testing::writeFile(
            at("/Users/tester/Library/Containers/com.apple.Safari/Data/Library/Safari/AppExtensions/Extensions.plist"),
            list);
    }
    // Local State lists the Default profile, and Secure Preferences holds the extension's entry,
    // which decides the check. State 0 leads to the "?reason=enable" problem.
    void chromeProfileWithEntry(const nlohmann::json& entry) {
        const std::string folder = kSupport + "/Google/Chrome";
        writeJson(at(folder + "/Local State"),
                  {{"profile", {{"info_cache", {{"Default", nlohmann::json::object()}}}}}});
        writeJson(at(folder + "/Default/Secure Preferences"),
                  {{"extensions", {{"settings", {{"blahkpjnmaflmmdpieeemenfnlhhimgn", entry}}}}}});
    }
    BrowserList build(bool justInstalled = false) { return buildBrowserList(checkContext(), justInstalled, state); }
    std::map<std::string, ExtensionProblem, std::less<>> problems() {
        return state.withLock([](BrowserStateData& data) { return data.extensionProblems; });
    }
};

// An enabled extension allowed in private browsing, with both web origins granted: the usable
// case.
const std::string kUsableSafari = testing::xmlPropertyList(
    "<dict><key>com.stillmoorhq.blocker-safari-ext (QZ7R4MK2XT)</key><dict><key>Enabled</key><true/>"
    "<key>AllowInPrivateBrowsing</key><true/><key>GrantedPermissionOrigins</key><dict>"
    "<key>http://*/*</key><date>2024-05-01T12:00:00Z</date><key>https://*/*</key><date>2024-05-01T12:00:00Z</date>"
    "</dict></dict></dict>");

TEST_F(BrowserListTest, NothingInstalledGivesTheSeparatorsAloneAndNoProblems) {
    // A problem left before the build is gone afterwards, because every build clears problems
    // first.
    state.withLock([](BrowserStateData& data) { data.extensionProblems["chrome"] = {"?reason=enable", "Default"}; });
    auto list = build();
    EXPECT_EQ(list.reply, "@@@");
    EXPECT_FALSE(list.safariStatus);
    EXPECT_TRUE(problems().empty());
}

TEST_F(BrowserListTest, SafariSortsByItsStatusAndAFreshInstallWhileItRuns) {
    installSafari(kUsableSafari);
    EXPECT_EQ(build().reply, "@@safari@");
    // justInstalled alone does not move safari; only a fresh install while safari runs puts it in
    // the second group.
    EXPECT_EQ(build(true).reply, "@@safari@");
    platform::RunningApplication safari;
    safari.pid = 7;
    safari.bundleIdentifier = "com.apple.Safari";
    workspace.setRunningApplications({safari});
    EXPECT_EQ(build(true).reply, "@safari@@");
    EXPECT_EQ(build(false).reply, "@@safari@");

    // An unreadable extension list puts safari in the first group and sets safariStatus to 3.
    installSafari("garbage");
    auto list = build(true);
    EXPECT_EQ(list.reply, "safari@@@");
    EXPECT_EQ(list.safariStatus, 3);
}

TEST_F(BrowserListTest, MissingManifestRelayOrPolicyManifestAsksForARefresh) {
    install("com.google.Chrome");
    EXPECT_EQ(build().reply, "@chrome@@");

    installWithFiles("com.google.Chrome", "Google/Chrome", "BlinkRelay");
    std::filesystem::remove(at("/Library/Application Support/Stillmoor/BlinkRelay"));
    chromeProfileWithEntry({{"state", 0}});
    // With the relay missing, the check is never asked, so no problem is recorded.
    EXPECT_EQ(build().reply, "@chrome@@");
    EXPECT_TRUE(problems().empty());  // the check did not run

    testing::writeFile(at("/Library/Application Support/Stillmoor/BlinkRelay"), "");
    // Once every file exists, the check runs and entry state 0 records the enable problem for
    // Default.
    EXPECT_EQ(build().reply, "chrome@@@");
    EXPECT_EQ(problems().at("chrome"), (ExtensionProblem{"?reason=enable", "Default"}));

    // A policy folder without its manifest; the check is not asked.
    testing::writeFile(
        at("/Library/Preferences/com.google.Chrome.plist"),
        testing::xmlPropertyList("<dict><key>UserDataDir</key><string>/Data/${user_name}</string></dict>"));
    // The policy's UserDataDir expands ${user_name} to "/Data/tester", where the manifest is then
    // looked for.
    EXPECT_EQ(build().reply, "@chrome@@");
    EXPECT_TRUE(problems().empty());
    // With it in place the check decides, still in the folder it read first: a policy counts from
    // the agent's next start.
    testing::writeFile(at("/Data/tester/NativeMessagingHosts/com.stillmoor.stillmoor.json"), "{}");
    EXPECT_EQ(build().reply, "chrome@@@");
}

TEST_F(BrowserListTest, ChannelsShareFoldersAndKeepTheTableOrder) {
    installWithFiles("org.mozilla.firefox", "Mozilla", "GeckoRelay");
    installWithFiles("com.brave.Browser", "Google/Chrome", "BlinkRelay");
    installWithFiles("com.operasoftware.OperaDeveloper", "Google/Chrome Dev", "BlinkRelay");
    // "bravebeta" falls in the second group because the manifest folder for that channel does not
    // exist.
    install("com.brave.Browser.beta");  // judged by "Google/Chrome Beta", which is missing
    installWithFiles("com.microsoft.edgemac", "Microsoft Edge", "CobaltRelay");
    installWithFiles("com.google.Chrome", "Google/Chrome", "BlinkRelay");
    // Firefox has no profile list: its extension is not found.
    EXPECT_EQ(build().reply, "firefox@bravebeta@msedge,chrome,brave,operadev@");
}

TEST_F(BrowserListTest, UnsupportedBrowsersAreListedOnceEach) {
    for (const char* identifier : {"net.waterfox.waterfox", "com.duckduckgo.mobile.ios", "org.chromium.Chromium",
                                   "com.duckduckgo.macos.browser", "org.waterfoxproject.waterfox"}) {
        install(identifier);
    }
    // Two identifiers map to "ddg" and two to "waterfox", yet each key appears only once.
    EXPECT_EQ(build().reply, "@@@chromium,ddg,waterfox");
}

TEST_F(BrowserListTest, EveryRequestStartsAfreshAndGivesTheSameText) {
    installWithFiles("com.google.Chrome", "Google/Chrome", "BlinkRelay");
    chromeProfileWithEntry({{"state", 0}});
    EXPECT_EQ(build().reply, "chrome@@@");
    state.withLock([](BrowserStateData& data) { data.extensionProblems["firefox"] = {"?reason=enable", "x"}; });
    // The firefox problem added between builds is cleared. The one problem left is chrome's, and
    // its OK flag stays false.
    EXPECT_EQ(build().reply, "chrome@@@");
    EXPECT_EQ(problems().size(), 1u);
    state.withLock([](BrowserStateData& data) { EXPECT_FALSE(data.okFlag("chrome")); });
}

}  // namespace
}  // namespace stillmoor::browsers
