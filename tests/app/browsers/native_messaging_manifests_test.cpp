/*
 * Tests the writing of native-messaging host manifests. hostManifest builds the JSON text of one
 * of three variants from a host folder, and writeNativeMessagingManifests(environment()) puts one
 * file per installed browser into that browser's folders under the fixture's root. Each test
 * installs bundle identifiers and may set up files, folders, policy property lists or injected
 * filesystem failures. It then calls write() once and reads back contents, permission bits and
 * existence. Expected texts are the three constants below, with the root put in front of the relay
 * path because every fixture path lies under that root.
 */
#include "app/browsers/native_messaging_manifests.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

namespace fs = std::filesystem;

// Chromium variant, byte for byte: tab-indented, no trailing newline, relay path under
// "/Library/Application Support" and two entries in "allowed_origins".
const std::string kChromiumManifest =
    "{\n\t\"name\": \"com.stillmoor.stillmoor\",\n\t\"description\": \"Stillmoor\",\n\t\"path\": "
    "\"/Library/Application Support/Stillmoor/BlinkRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_origins\": [\n"
    "\t\t\"chrome-extension://blahkpjnmaflmmdpieeemenfnlhhimgn/\",\n"
    "\t\t\"chrome-extension://oaooambkoboajajllliapfebnifainhe/\"\n\t]\n}";
// Edge variant: differs from the chromium text only in relay name and in having a single origin.
const std::string kEdgeManifest =
    "{\n\t\"name\": \"com.stillmoor.stillmoor\",\n\t\"description\": \"Stillmoor\",\n\t\"path\": "
    "\"/Library/Application Support/Stillmoor/CobaltRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_origins\": [\n"
    "\t\t\"chrome-extension://bdbikgehbfadfofcofmfnnhmedbheaao/\"\n\t]\n}";
// Gecko variant: lists the extension under "allowed_extensions" rather than "allowed_origins".
const std::string kGeckoManifest =
    "{\n\t\"name\": \"com.stillmoor.stillmoor\",\n\t\"description\": \"Stillmoor\",\n\t\"path\": "
    "\"/Library/Application Support/Stillmoor/GeckoRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_extensions\": [\n"
    "\t\t\"extension@stillmoor.app\"\n\t]\n}";

// The folder argument is the only part that varies, and the relay path is always folder +
// "/Stillmoor/" + relay name.
TEST(HostManifest, EachVariantIsItsFixedTextAroundTheHostFolder) {
    EXPECT_EQ(hostManifest(ManifestVariant::chromium, "/Library/Application Support"), kChromiumManifest);
    EXPECT_EQ(hostManifest(ManifestVariant::edge, "/Library/Application Support"), kEdgeManifest);
    EXPECT_EQ(hostManifest(ManifestVariant::gecko, "/Library/Application Support"), kGeckoManifest);
    // A path that needs escaping stays one JSON string.
    auto odd = hostManifest(ManifestVariant::gecko, "/odd \"quoted\" \\ folder");
    // The quotes and backslash in the folder come out as \" and \\, so the path stays a single
    // JSON string with its trailing comma intact.
    EXPECT_NE(odd.find(R"("path": "/odd \"quoted\" \\ folder/Stillmoor/GeckoRelay",)"), std::string::npos);
    // accept parses without throwing, which confirms that the whole text, not only the path, is
    // valid JSON.
    EXPECT_TRUE(nlohmann::json::accept(odd));
}

// Helpers over BrowserFixture, which supplies environment(), install, userSupport, at, paths, root
// and the failure-injecting fileSystem.
class ManifestsTest : public BrowserFixture {
protected:
    // Runs the writer exactly once over whatever the test has installed or placed so far, so all
    // setup must come before it.
    void write() { writeNativeMessagingManifests(environment()); }

    // The manifest under the user's Application Support folder, or under any folder.
    fs::path manifestIn(std::string_view folder) const {
        // For example, "/Google/Chrome" gives <Application
        // Support>/Google/Chrome/NativeMessagingHosts/com.stillmoor.stillmoor.json.
        return userSupport(std::string(folder) + "/NativeMessagingHosts/com.stillmoor.stillmoor.json");
    }
    static std::string contents(const fs::path& path) {
        // Binary mode keeps the tabs and newlines unchanged, so the text compares exactly with the
        // constants.
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The expected text on this machine: the relays lie under the root.
    std::string expected(const std::string& manifest) const {
        std::string text = manifest;
        // Finds the opening quote of the relay path, which every constant holds. Inserting after
        // it turns "/Library/..." into root + "/Library/...", for a root such as "/tmp/r".
        auto at = text.find("\"/Library/Application Support/");
        text.insert(at + 1, paths.root().string());
        return text;
    }
    static unsigned mode(const fs::path& path) {
        // Keeps only the permission bits, so rw-r--r-- compares as 0644.
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
    }
};

// With nothing installed not even the user's home folder is created, so the writer makes no folder
// for absent browsers.
TEST_F(ManifestsTest, NothingInstalledCreatesNoFolder) {
    write();
    EXPECT_FALSE(fs::exists(at("/Users/tester")));
}

// Identifier "com.brave.Browser" is written into "/Google/Chrome". The file is 0644 and every
// folder it created up to Application Support is 0755, and no gecko folder appears because no
// gecko browser is installed.
TEST_F(ManifestsTest, BraveGetsTheChromeFolderThatOnlyTheUserCanChange) {
    install("com.brave.Browser");
    write();
    EXPECT_EQ(contents(manifestIn("/Google/Chrome")), expected(kChromiumManifest));
    EXPECT_EQ(mode(manifestIn("/Google/Chrome")), 0644u);
    EXPECT_EQ(mode(userSupport("/Google/Chrome/NativeMessagingHosts")), 0755u);
    EXPECT_EQ(mode(userSupport("/Google/Chrome")), 0755u);
    // userSupport("") is the Application Support folder itself.
    EXPECT_EQ(mode(userSupport("")), 0755u);
    EXPECT_FALSE(fs::exists(userSupport("/Mozilla")));
}

// The nightly identifier installed alone is enough for the same folder.
TEST_F(ManifestsTest, BraveNightlyAloneIsServedByTheChromeFolder) {
    install("com.brave.Browser.nightly");
    write();
    EXPECT_EQ(contents(manifestIn("/Google/Chrome")), expected(kChromiumManifest));
}

// Any one channel installed alone gets its row's folder and the manifest naming its row's relay,
// and no other folder gets one.
class OneChannelTest : public ManifestsTest, public ::testing::WithParamInterface<std::string_view> {};

// One parameter per supported row except those isSafari marks, plus "braveunlisted", which the
// test body maps to the "brave" row's unlistedChannel.
std::vector<std::string_view> everyChannelWithAManifest() {
    std::vector<std::string_view> channels;
    for (const auto& browser : supportedBrowsers()) {
        if (isSafari(browser)) continue;
        channels.push_back(browser.key);
    }
    channels.push_back("braveunlisted");
    return channels;
}

TEST_P(OneChannelTest, GetsItsRowsManifestInItsRowsFolderAlone) {
    const bool unlisted = GetParam() == "braveunlisted";
    // "braveunlisted" reads the "brave" row but installs its unlistedChannel identifier instead of
    // bundleIdentifier.
    const SupportedBrowser& browser = *findSupportedBrowser(unlisted ? "brave" : GetParam());
    install(std::string(unlisted ? browser.unlistedChannel : browser.bundleIdentifier));
    const std::string folder = "/" + std::string(browser.manifestFolder);
    // Rows served by kCobaltRelay get a manifest only into a folder that already exists, so the
    // test creates it first.
    if (browser.hostProgram == kCobaltRelay) fs::create_directories(userSupport(folder));
    write();

    // Chooses the expected text by relay: kCobaltRelay gives the edge text, kGeckoRelay the gecko
    // text, and any other the chromium text.
    const std::string& text = browser.hostProgram == kCobaltRelay  ? kEdgeManifest
                              : browser.hostProgram == kGeckoRelay ? kGeckoManifest
                                                                   : kChromiumManifest;
    EXPECT_EQ(contents(manifestIn(folder)), expected(text));
    int manifests = 0;
    // Each bool adds 0 or 1. A total of exactly 1 across the whole root proves that no other
    // folder got a manifest.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        manifests += entry.path().filename() == "com.stillmoor.stillmoor.json";
    EXPECT_EQ(manifests, 1);
}

// Each instance is named by its channel key.
INSTANTIATE_TEST_SUITE_P(EveryRow, OneChannelTest, ::testing::ValuesIn(everyChannelWithAManifest()),
                         [](const auto& info) { return std::string(info.param); });

// Several families are installed at once. The expectations show which folders they fill, and that
// a folder is written once whatever number of identifiers lead to it.
TEST_F(ManifestsTest, EveryFamilyGetsItsVariantWhereItsBrowserKeepsIt) {
    for (const char* identifier :
         {"com.google.Chrome", "com.operasoftware.OperaGX", "app.zen-browser.zen", "org.mozilla.librewolf",
          "com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "org.ecosia.browser", "com.pushplaylabs.sidekick",
          "com.operasoftware.OperaNext", "com.google.Chrome.dev"}) {
        install(identifier);
    }
    // Edge writes only into a folder the browser made itself.
    fs::create_directories(userSupport("/Microsoft Edge"));
    write();

    EXPECT_EQ(contents(manifestIn("/Google/Chrome")), expected(kChromiumManifest));
    EXPECT_EQ(contents(manifestIn("/Google/Chrome Beta")), expected(kChromiumManifest));
    EXPECT_EQ(contents(manifestIn("/Google/Chrome Dev")), expected(kChromiumManifest));
    EXPECT_EQ(contents(manifestIn("/Sidekick")), expected(kChromiumManifest));
    EXPECT_EQ(contents(manifestIn("/EcosiaBrowser")), expected(kChromiumManifest));
    EXPECT_EQ(contents(manifestIn("/Mozilla")), expected(kGeckoManifest));
    EXPECT_EQ(contents(manifestIn("/Librewolf")), expected(kGeckoManifest));
    EXPECT_EQ(contents(manifestIn("/Microsoft Edge")), expected(kEdgeManifest));
    // "com.microsoft.edgemac.Beta" is installed, yet its folder was never created, so it stays
    // absent; nothing installed leads to "/Vivaldi".
    EXPECT_FALSE(fs::exists(userSupport("/Microsoft Edge Beta")));
    EXPECT_FALSE(fs::exists(userSupport("/Vivaldi")));
}

// A manifest that is already there, even an empty one with mode 0600, keeps both its content and
// its mode.
TEST_F(ManifestsTest, ExistingManifestIsLeftAsItIs) {
    install("com.google.Chrome");
    testing::writeFile(manifestIn("/Google/Chrome"), "");
    fs::permissions(manifestIn("/Google/Chrome"), fs::perms(0600));
    write();
    EXPECT_EQ(contents(manifestIn("/Google/Chrome")), "");
    EXPECT_EQ(mode(manifestIn("/Google/Chrome")), 0600u);
}

// A ".py" script beside a manifest marks that manifest as old: script and manifest are both
// removed. An installed browser then gets a new one in the same run. A manifest without a script,
// like "/Mozilla", counts as current and is kept, although no gecko browser is installed.
TEST_F(ManifestsTest, OlderHostScriptGoesWithItsManifest) {
    install("com.google.Chrome");
    for (const char* folder : {"/Google/Chrome", "/Vivaldi"}) {
        testing::writeFile(userSupport(std::string(folder) + "/NativeMessagingHosts/com.stillmoor.stillmoor.py"), "#");
        testing::writeFile(manifestIn(folder), "stale");
    }
    testing::writeFile(manifestIn("/Mozilla"), "current");
    write();

    // Chrome's is written afresh in the same run, Vivaldi's folder gets nothing.
    EXPECT_EQ(contents(manifestIn("/Google/Chrome")), expected(kChromiumManifest));
    EXPECT_FALSE(fs::exists(userSupport("/Google/Chrome/NativeMessagingHosts/com.stillmoor.stillmoor.py")));
    EXPECT_FALSE(fs::exists(userSupport("/Vivaldi/NativeMessagingHosts/com.stillmoor.stillmoor.py")));
    EXPECT_FALSE(fs::exists(manifestIn("/Vivaldi")));
    EXPECT_EQ(contents(manifestIn("/Mozilla")), "current");
}

// When removing the script fails, the manifest beside it is kept too. Nothing is installed, so it
// stays "old".
TEST_F(ManifestsTest, ScriptThatCannotBeRemovedKeepsItsManifest) {
    testing::writeFile(userSupport("/Mozilla/NativeMessagingHosts/com.stillmoor.stillmoor.py"), "#");
    testing::writeFile(manifestIn("/Mozilla"), "old");
    fileSystem.fail(platform::FileOperation::remove,
                    userSupport("/Mozilla/NativeMessagingHosts/com.stillmoor.stillmoor.py"));
    write();
    EXPECT_EQ(contents(manifestIn("/Mozilla")), "old");
}

// A UserDataDir in the managed policy list adds a second target, where ${user_name} becomes the
// fixture user "tester". The policy copy gets the same modes, and the default folder still gets
// its own.
TEST_F(ManifestsTest, PolicyFolderGetsASecondManifestWithItsVariablesExpanded) {
    install("com.google.Chrome");
    install("com.google.Chrome.beta");
    testing::writeFile(at("/Library/Managed Preferences/com.google.Chrome.plist"),
                       testing::xmlPropertyList("<dict><key>UserDataDir</key>"
                                                "<string>/Data/${user_name}/Chrome</string></dict>"));
    write();
    auto policyManifest = at("/Data/tester/Chrome/NativeMessagingHosts/com.stillmoor.stillmoor.json");
    EXPECT_EQ(contents(policyManifest), expected(kChromiumManifest));
    EXPECT_EQ(mode(policyManifest), 0644u);
    EXPECT_EQ(mode(at("/Data/tester/Chrome")), 0755u);
    EXPECT_EQ(contents(manifestIn("/Google/Chrome")), expected(kChromiumManifest));
}

// A ".." in the policy's folder once put a manifest outside the root.
TEST_F(ManifestsTest, APolicyFolderThatClimbsOutOfTheRootGetsNoManifest) {
    install("com.google.Chrome");
    // A sibling of the root named after it with "-escaped", for example "/tmp/r-escaped" beside
    // "/tmp/r".
    const auto escaped = paths.root().parent_path() / (paths.root().filename().string() + "-escaped");
    // Under the root, "/Users/.." is the root and the next ".." is its parent, so this path would
    // land in the sibling folder.
    const std::string climbing = "/Users/../../" + escaped.filename().string() + "/Chrome";
    testing::writeFile(
        at("/Library/Managed Preferences/com.google.Chrome.plist"),
        testing::xmlPropertyList("<dict><key>UserDataDir</key><string>" + climbing + "</string></dict>"));
    write();
    // Existence is read before cleanup so that the sibling folder is removed even when the
    // expectation fails.
    const bool wroteOutside = fs::exists(escaped);
    fs::remove_all(escaped);
    EXPECT_FALSE(wroteOutside);
    EXPECT_EQ(contents(manifestIn("/Google/Chrome")), expected(kChromiumManifest));
}

// Failing to create the default folder also stops the policy folder from /Library/Preferences
// being made, while "/Mozilla" for the other installed browser is still written.
TEST_F(ManifestsTest, FailureEndsOnlyItsBrowsersFolders) {
    install("com.google.Chrome");
    install("org.mozilla.firefox");
    testing::writeFile(at("/Library/Preferences/com.google.Chrome.plist"),
                       testing::xmlPropertyList("<dict><key>UserDataDir</key><string>/Data/Chrome</string></dict>"));
    fileSystem.fail(platform::FileOperation::createDirectories, userSupport("/Google/Chrome/NativeMessagingHosts"));
    write();
    EXPECT_FALSE(fs::exists(manifestIn("/Google/Chrome")));
    EXPECT_FALSE(fs::exists(at("/Data/Chrome")));
    EXPECT_EQ(contents(manifestIn("/Mozilla")), expected(kGeckoManifest));
}

// A plain file where a folder must go is left untouched, and the writer goes on to the next
// browser.
TEST_F(ManifestsTest, PlainFileInPlaceOfAFolderEndsThatBrowser) {
    install("com.google.Chrome");
    install("org.ecosia.browser");
    testing::writeFile(userSupport("/Google/Chrome"), "not a folder");
    write();
    EXPECT_EQ(contents(userSupport("/Google/Chrome")), "not a folder");
    EXPECT_EQ(contents(manifestIn("/EcosiaBrowser")), expected(kChromiumManifest));
}

}  // namespace
}  // namespace stillmoor::browsers
