/*
 * Drives the Chromium-family extension check through profile files written under the fixture's
 * root and compares each browser's `run` outcome with an expected `CheckOutcome`. `entryWith` and
 * `holding` build one `extensions.settings` entry for a store identifier. `forBoth` swaps Chrome's
 * identifier for Edge's so one case table serves both browsers. The cases fix the order of the
 * checks: install lists, then the entry's enable, site-access, private-window and file-access
 * tests, then restricted sites. Other tests show the user-data folder policies being resolved once
 * per domain into `userDataDirCaches`, and private-mode policies in shared state sparing only
 * their own browsers.
 */
#include "app/browsers/chromium_check.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "shared/private_mode_policy.h"
#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

// Store identifier under which the Edge profiles hold the extension; `forBoth` writes it wherever
// `kChromeId` appears.
constexpr std::string_view kEdgeId = "bdbikgehbfadfofcofmfnnhmedbheaao";

// An entry that passes every test of the check: `state` 1, `<all_urls>` among the scriptable
// hosts, private windows allowed as the boolean true, and file access granted. The "everything
// allowed" case expects `kUsable` from it.
const Json kGoodEntry = {{"state", 1},
                         {"runtime_granted_permissions", {{"scriptable_host", {"<all_urls>"}}}},
                         {"incognito", true},
                         {"newAllowFileAccess", true}};

// The entry with some members replaced (null removes one).
Json entryWith(const Json& changes) {
    // The changes go onto a copy, so `kGoodEntry` stays whole for the later cases;
    // `entryWith({{"state", 0}})`, for example, differs from it in that one member.
    Json entry = kGoodEntry;
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            entry.erase(key);
        else
            entry[key] = value;
    }
    return entry;
}

// Puts the entry at `extensions.settings.<storeId>`, the place read in either profile file. The
// "no entry" case files it under "other" instead, and gets `kMissing`.
Json holding(std::string_view storeId, const Json& entry) {
    return {{"extensions", {{"settings", {{std::string(storeId), entry}}}}}};
}

using Outcome = CheckOutcome;

// The expected failure: flag false and a problem carrying the reason and "Profile 1", the profile
// that `profile()` lists as last used.
Outcome chromiumProblem(std::string reason) { return {false, ExtensionProblem{std::move(reason), "Profile 1"}}; }

class ChromiumCheckTest : public BrowserFixture {
protected:
    // "Profile 1", last used, in the browser's user-data folder.
    void profile(const std::string& folder) {
        // Only "Profile 1" is listed, and as `last_used`, so that is the profile the check
        // examines.
        writeJson(at(folder + "/Local State"),
                  {{"profile", {{"info_cache", {{"Profile 1", {{"name", "Me"}}}}}, {"last_used", "Profile 1"}}}});
    }
    // Writes the profile's two files; an absent one is removed.
    void files(const std::string& folder, const std::optional<Json>& secure, const std::optional<Json>& preferences) {
        // Each pair holds the file name and a pointer to its optional JSON. Both files are
        // rewritten or deleted on every call, so a case never sees a file left by the case before
        // it.
        for (auto [name, json] : {std::pair{"/Secure Preferences", &secure}, std::pair{"/Preferences", &preferences}}) {
            auto path = at(folder + "/Profile 1" + name);
            if (*json)
                writeJson(path, **json);
            else
                std::filesystem::remove(path);
        }
    }
};

// One row of the table, with an expected outcome per browser. `forceAllowFile` is passed to `run`;
// only then does a missing `newAllowFileAccess` become a `fileURL` problem.
struct EntryCase {
    const char* name;
    std::optional<Json> secure;
    std::optional<Json> preferences;
    Outcome chrome;
    Outcome edge;
    bool forceAllowFile = false;
};

// The same profile files tested in Chrome and in Edge, each with its own store identifier.
Json forBoth(const Json& json, std::string_view storeId) {
    // The swap works on the dumped text, so every occurrence is replaced, whether it is a key or a
    // value such as an install-list item; the text is then parsed back.
    auto text = json.dump();
    for (auto at = text.find(kChromeId); at != std::string::npos; at = text.find(kChromeId)) {
        text.replace(at, kChromeId.size(), storeId);
    }
    return Json::parse(text);
}

// The table shows several rules. A non-empty `disable_reasons` array fails even with state 1,
// while the number 0 is ignored. Scriptable hosts without `<all_urls>` fail, but a list holding a
// non-text item passes. `incognito` must be the boolean true. A child account spares Chrome only.
// A Secure Preferences entry that is an object wins over Preferences. An empty entry fails on
// private windows rather than on state.
TEST_F(ChromiumCheckTest, EachProblemOfTheEntryIsFoundInOrder) {
    const Json restricted = {{"extensions", {{"user_permissions", {{"restricted_sites", {"null", "example.com"}}}}}}};
    // Edge's reason carries the restricted list encoded in base64 as written, "null" item
    // included, where Chrome's reason is just "restricted/".
    const std::string edgeSites = "restricted/?sites=" + platform::base64Encode(R"(["null","example.com"])");
    const Json noIncognito = entryWith({{"incognito", false}});
    const EntryCase cases[] = {
        {"everything allowed", holding(kChromeId, kGoodEntry), std::nullopt, kUsable, kUsable},
        {"disable reasons despite state 1", holding(kChromeId, entryWith({{"disable_reasons", {1}}})), std::nullopt,
         chromiumProblem("?reason=enable"), chromiumProblem("?reason=enable")},
        {"disable reasons as a number", holding(kChromeId, entryWith({{"disable_reasons", 0}})), std::nullopt, kUsable,
         kUsable},
        {"state 0", holding(kChromeId, entryWith({{"state", 0}})), std::nullopt, chromiumProblem("?reason=enable"),
         chromiumProblem("?reason=enable")},
        {"no granted permissions", holding(kChromeId, entryWith({{"runtime_granted_permissions", nullptr}})),
         std::nullopt, kUsable, kUsable},
        {"granted sites without all",
         holding(kChromeId, entryWith({{"runtime_granted_permissions", {{"scriptable_host", {"https://a.com/*"}}}}})),
         std::nullopt, chromiumProblem("?reason=siteaccess"), chromiumProblem("?reason=siteaccess")},
        {"no granted sites at all",
         holding(kChromeId, entryWith({{"runtime_granted_permissions", {{"scriptable_host", Json::array()}}}})),
         std::nullopt, chromiumProblem("?reason=siteaccess"), chromiumProblem("?reason=siteaccess")},
        {"granted sites not all texts",
         holding(kChromeId, entryWith({{"runtime_granted_permissions", {{"scriptable_host", {"a.com", 1}}}}})),
         std::nullopt, kUsable, kUsable},
        {"not allowed in private windows", holding(kChromeId, noIncognito), std::nullopt,
         chromiumProblem("?reason=incognito"), chromiumProblem("?reason=incognito")},
        {"private windows as text", holding(kChromeId, entryWith({{"incognito", "true"}})), std::nullopt,
         chromiumProblem("?reason=incognito"), chromiumProblem("?reason=incognito")},
        {"child account", holding(kChromeId, noIncognito), Json{{"profile", {{"managed_user_id", "ChildAccountSUID"}}}},
         kUsable, chromiumProblem("?reason=incognito")},
        {"private windows off in the profile", holding(kChromeId, noIncognito),
         Json{{"incognito", {{"mode_availability", 1}}}}, kUsable, kUsable},
        {"private windows available in the profile", holding(kChromeId, noIncognito),
         Json{{"incognito", {{"mode_availability", 0}}}}, chromiumProblem("?reason=incognito"),
         chromiumProblem("?reason=incognito")},
        {"empty entry", holding(kChromeId, Json::object()), std::nullopt, chromiumProblem("?reason=incognito"),
         chromiumProblem("?reason=incognito")},
        {"no file access demanded", holding(kChromeId, entryWith({{"newAllowFileAccess", nullptr}})), std::nullopt,
         kUsable, kUsable},
        {"file access demanded", holding(kChromeId, entryWith({{"newAllowFileAccess", nullptr}})), std::nullopt,
         chromiumProblem("?reason=fileURL"), chromiumProblem("?reason=fileURL"), true},
        {"secure entry wins", holding(kChromeId, kGoodEntry), holding(kChromeId, entryWith({{"state", 0}})), kUsable,
         kUsable},
        {"secure entry is tested", holding(kChromeId, entryWith({{"state", 0}})), holding(kChromeId, kGoodEntry),
         chromiumProblem("?reason=enable"), chromiumProblem("?reason=enable")},
        {"entry only in preferences", std::nullopt, holding(kChromeId, entryWith({{"state", 0}})),
         chromiumProblem("?reason=enable"), chromiumProblem("?reason=enable")},
        {"empty secure extensions", Json{{"extensions", Json::object()}, {"other", 1}}, holding(kChromeId, kGoodEntry),
         kUsable, kUsable},
        {"secure entry of the wrong type", holding(kChromeId, Json::array()), holding(kChromeId, kGoodEntry), kUsable,
         kUsable},
        {"no entry", Json{{"extensions", {{"settings", {{"other", kGoodEntry}}}}}}, std::nullopt, kMissing, kMissing},
        {"no files", std::nullopt, std::nullopt, kMissing, kMissing},
        {"restricted real site", holding(kChromeId, kGoodEntry), restricted, chromiumProblem("restricted/"),
         chromiumProblem(edgeSites)},
        {"restricted nothing real", holding(kChromeId, kGoodEntry),
         Json{{"extensions", {{"user_permissions", {{"restricted_sites", {"null", "", "chrome-extension://abc/"}}}}}}},
         kUsable, kUsable},
        {"site access before restricted sites",
         holding(kChromeId, entryWith({{"runtime_granted_permissions", {{"scriptable_host", Json::array()}}}})),
         restricted, chromiumProblem("?reason=siteaccess"), chromiumProblem("?reason=siteaccess")},
    };
    profile(kSupport + "/Google/Chrome");
    profile(kSupport + "/Microsoft Edge");
    for (const auto& c : cases) {
        // Absent files stay absent for Edge; present ones get Edge's store identifier.
        auto edgeFiles = [&](const std::optional<Json>& json) {
            return json ? std::optional<Json>(forBoth(*json, kEdgeId)) : std::nullopt;
        };
        files(kSupport + "/Google/Chrome", c.secure, c.preferences);
        files(kSupport + "/Microsoft Edge", edgeFiles(c.secure), edgeFiles(c.preferences));
        EXPECT_EQ(run("chrome", c.forceAllowFile), c.chrome) << c.name;
        EXPECT_EQ(run("msedge", c.forceAllowFile), c.edge) << c.name;
    }
}

TEST_F(ChromiumCheckTest, InstallPolicyOfTheProfileDecidesBeforeTheEntry) {
    struct Case {
        const char* name;
        Json extensions;
        Outcome outcome;
    };
    const Json restricted = {{"restricted_sites", {"example.com"}}};
    // The rows show the order the lists are read in. An allow list that leaves the extension out
    // makes the browser pass, even when empty. Otherwise a deny list naming it or "*" makes it
    // pass. An allow list naming the extension stops the reading, so "*" no longer counts and the
    // missing entry gives `kMissing`. An empty deny list stops it too. An allow list with a
    // non-text item counts as absent, so the deny list decides.
    const Case cases[] = {
        {"allow list without the extension", {{"install_allow_list", {"other"}}}, kUsable},
        {"empty allow list", {{"install_allow_list", Json::array()}}, kUsable},
        {"deny list of everything", {{"install_deny_list", {"*"}}}, kUsable},
        {"deny list of the extension", {{"install_deny_list", {std::string(kChromeId)}}}, kUsable},
        {"allow list counts before the deny list",
         {{"install_allow_list", {std::string(kChromeId)}}, {"install_deny_list", {"*"}}},
         kMissing},
        {"empty deny list ends the reading",
         {{"install_deny_list", Json::array()}, {"user_permissions", restricted}},
         kMissing},
        {"allow list of other types is no list",
         {{"install_allow_list", {"a", 1}}, {"install_deny_list", {"*"}}},
         kUsable},
    };
    profile(kSupport + "/Google/Chrome");
    for (const auto& c : cases) {
        // The extension is not installed: only the policy can make the browser pass.
        files(kSupport + "/Google/Chrome", std::nullopt, Json{{"extensions", c.extensions}});
        EXPECT_EQ(run("chrome"), c.outcome) << c.name;
    }
}

TEST_F(ChromiumCheckTest, PolicyOfPrivateWindowsSparesTheirTest) {
    profile(kSupport + "/Google/Chrome");
    profile(kSupport + "/Microsoft Edge Dev");
    files(kSupport + "/Google/Chrome", holding(kChromeId, entryWith({{"incognito", false}})), std::nullopt);
    files(kSupport + "/Microsoft Edge Dev", holding(kEdgeId, entryWith({{"incognito", false}})), std::nullopt);
    // `privateModeDisabled` holds pointers to policy objects. Chrome's policy spares "chrome" but
    // not "msedgedev", which passes only once Edge's policy is added.
    state.withLock([](BrowserStateData& data) { data.privateModeDisabled.insert(&shared::chromePrivateModePolicy()); });
    EXPECT_EQ(run("chrome"), kUsable);
    EXPECT_EQ(run("msedgedev"), chromiumProblem("?reason=incognito"));
    state.withLock([](BrowserStateData& data) { data.privateModeDisabled.insert(&shared::edgePrivateModePolicy()); });
    EXPECT_EQ(run("msedgedev"), kUsable);
}

// With no Local State at all, or one that is an array, no profile is found and the browser passes
// instead of reporting the extension missing.
TEST_F(ChromiumCheckTest, NothingToExamineCountsAsUsable) {
    EXPECT_EQ(run("chromebeta"), kUsable);
    testing::writeFile(at(kSupport + "/Google/Chrome Beta/Local State"), "[]");
    EXPECT_EQ(run("chromebeta"), kUsable);
}

TEST_F(ChromiumCheckTest, FlagFollowsTheLastRunAndProblemsStayUntilReplaced) {
    const std::string folder = kSupport + "/Google/Chrome Dev";
    profile(folder);
    files(folder, holding(kChromeId, entryWith({{"state", 0}})), std::nullopt);
    EXPECT_FALSE(check("chromedev"));
    files(folder, holding(kChromeId, kGoodEntry), std::nullopt);
    EXPECT_TRUE(check("chromedev"));
    state.withLock([](BrowserStateData& data) {
        EXPECT_TRUE(data.okFlag("chromedev"));
        // The flag follows the passing second run, but the problem recorded by the first run is
        // still there. Only a new failure replaces it.
        EXPECT_EQ(data.extensionProblems.at("chromedev"), (ExtensionProblem{"?reason=enable", "Profile 1"}));
    });
    files(folder, std::nullopt, std::nullopt);
    EXPECT_FALSE(check("chromedev"));
    state.withLock([](BrowserStateData& data) { EXPECT_FALSE(data.okFlag("chromedev")); });
}

TEST_F(ChromiumCheckTest, PolicyFolderServesEveryChannelAndIsReadOncePerProcess) {
    const std::string policyFile = "/Library/Managed Preferences/com.google.Chrome.plist";
    // `${user_name}` in the stored folder becomes "tester", so Chrome's data is read from
    // /Data/tester. Beta and Dev then use the same folder, because the cache is keyed by the
    // "com.google.Chrome" domain.
    testing::writeFile(at(policyFile), testing::xmlPropertyList("<dict><key>UserDataDir</key>"
                                                                "<string>/Data/${user_name}</string></dict>"));
    profile("/Data/tester");
    files("/Data/tester", holding(kChromeId, entryWith({{"state", 0}})), std::nullopt);
    EXPECT_EQ(run("chrome"), chromiumProblem("?reason=enable"));
    EXPECT_EQ(run("chromebeta"), chromiumProblem("?reason=enable"));
    // A changed policy counts from the next start only.
    std::filesystem::remove(at(policyFile));
    EXPECT_EQ(run("chromedev"), chromiumProblem("?reason=enable"));
    // Edge has a policy of its own, read once too: none now, none later.
    EXPECT_EQ(run("msedge"), kUsable);
    testing::writeFile(at("/Library/Preferences/com.microsoft.Edge.plist"),
                       testing::xmlPropertyList("<dict><key>UserDataDir</key><string>/Data/tester</string></dict>"));
    EXPECT_EQ(run("msedge"), kUsable);
    state.withLock([](BrowserStateData& data) {
        // Edge found no policy on its first run; that is cached as "#", so the policy written
        // later is never read.
        EXPECT_EQ(data.userDataDirCaches.at("com.google.Chrome"), "/Data/tester");
        EXPECT_EQ(data.userDataDirCaches.at("com.microsoft.Edge"), "#");
    });
}

TEST_F(ChromiumCheckTest, EmptyPolicyFolderIsAFolderNotTheMarker) {
    // An empty `UserDataDir` is cached as the empty string rather than "#". The failing entry in
    // Chrome's default folder is then not read, and the run passes.
    testing::writeFile(at("/Library/Preferences/com.google.Chrome.plist"),
                       testing::xmlPropertyList("<dict><key>UserDataDir</key><string></string></dict>"));
    profile(kSupport + "/Google/Chrome");
    files(kSupport + "/Google/Chrome", holding(kChromeId, entryWith({{"state", 0}})), std::nullopt);
    EXPECT_EQ(run("chrome"), kUsable);
    state.withLock([](BrowserStateData& data) { EXPECT_EQ(data.userDataDirCaches.at("com.google.Chrome"), ""); });
}

// The members of the rest of the family, each with its folder under the user's Application Support.
struct FamilyMember {
    std::string_view key;
    std::string folder;
};

// The remaining Chromium browsers, each holding the extension under `kChromeId` in its default
// folder under `kSupport`.
const FamilyMember kFamily[] = {
    {"brave", "/BraveSoftware/Brave-Browser"},
    {"bravebeta", "/BraveSoftware/Brave-Browser-Beta"},
    {"bravenightly", "/BraveSoftware/Brave-Browser-Nightly"},
    {"vivaldi", "/Vivaldi"},
    {"sidekick", "/Sidekick"},
    {"arc", "/Arc/User Data"},
    {"ecosia", "/EcosiaBrowser"},
    {"atlas", "/com.openai.atlas/browser-data/host"},
    {"dia", "/Dia/User Data"},
    {"comet", "/Comet"},
};

// The first loop runs with no profiles at all. In the second, each member's own files decide its
// outcome, while the folders of the members before it still hold the "other"-only entry.
TEST_F(ChromiumCheckTest, EachFamilyMemberReadsItsOwnFolderOnly) {
    for (const auto& member : kFamily) {
        EXPECT_EQ(run(member.key), kUsable) << member.key << ": no profile yet";
    }
    for (const auto& member : kFamily) {
        profile(kSupport + member.folder);
        files(kSupport + member.folder, holding(kChromeId, entryWith({{"state", 0}})), std::nullopt);
        EXPECT_EQ(run(member.key), chromiumProblem("?reason=enable")) << member.key;
        files(kSupport + member.folder, holding(kChromeId, kGoodEntry), std::nullopt);
        EXPECT_EQ(run(member.key), kUsable) << member.key;
        files(kSupport + member.folder, std::nullopt, Json{{"extensions", {{"settings", {{"other", kGoodEntry}}}}}});
        EXPECT_EQ(run(member.key), kMissing) << member.key;
    }
}

// Brave reports the extension missing despite an allow list that leaves it out, which made Chrome
// pass. It also fails private windows despite `mode_availability` 1 and a child account. A deny
// list of "*" does not stop the restricted-sites test, and a forced file check still fails on
// `newAllowFileAccess` false.
TEST_F(ChromiumCheckTest, FamilyMembersReadNeitherInstallListsNorTheProfilesPrivateWindows) {
    const std::string folder = kSupport + "/BraveSoftware/Brave-Browser";
    profile(folder);
    files(folder, std::nullopt, Json{{"extensions", {{"install_allow_list", {"other"}}}}});
    EXPECT_EQ(run("brave"), kMissing);
    files(folder, holding(kChromeId, entryWith({{"incognito", false}})),
          Json{{"incognito", {{"mode_availability", 1}}}, {"profile", {{"managed_user_id", "ChildAccountSUID"}}}});
    EXPECT_EQ(run("brave"), chromiumProblem("?reason=incognito"));
    // Restricted sites count whatever else the file says.
    files(folder, holding(kChromeId, kGoodEntry),
          Json{{"extensions",
                {{"install_deny_list", {"*"}}, {"user_permissions", {{"restricted_sites", {"", "example.com"}}}}}}});
    EXPECT_EQ(run("brave"), chromiumProblem("restricted/"));
    files(folder, holding(kChromeId, entryWith({{"newAllowFileAccess", false}})), std::nullopt);
    EXPECT_EQ(run("brave", true), chromiumProblem("?reason=fileURL"));
}

TEST_F(ChromiumCheckTest, AtlasFailsPrivateWindowsOnlyWhenTheEntryRefusesThem) {
    struct Case {
        const char* name;
        Json entry;
        Outcome atlas;
        Outcome vivaldi;
    };
    // Atlas fails only when `incognito` is the boolean false: absent, text or an empty entry pass.
    // Vivaldi fails every case except true.
    const Case cases[] = {
        {"allowed", kGoodEntry, kUsable, kUsable},
        {"refused", entryWith({{"incognito", false}}), chromiumProblem("?reason=incognito"),
         chromiumProblem("?reason=incognito")},
        {"not said", entryWith({{"incognito", nullptr}}), kUsable, chromiumProblem("?reason=incognito")},
        {"said as text", entryWith({{"incognito", "false"}}), kUsable, chromiumProblem("?reason=incognito")},
        {"empty entry", Json::object(), kUsable, chromiumProblem("?reason=incognito")},
    };
    const std::string atlas = kSupport + "/com.openai.atlas/browser-data/host";
    const std::string vivaldi = kSupport + "/Vivaldi";
    profile(atlas);
    profile(vivaldi);
    for (const auto& c : cases) {
        // The same in either file.
        for (bool secure : {true, false}) {
            auto inSecure = secure ? std::optional<Json>(holding(kChromeId, c.entry)) : std::nullopt;
            auto inPreferences = secure ? std::nullopt : std::optional<Json>(holding(kChromeId, c.entry));
            files(atlas, inSecure, inPreferences);
            files(vivaldi, inSecure, inPreferences);
            EXPECT_EQ(run("atlas"), c.atlas) << c.name;
            EXPECT_EQ(run("vivaldi"), c.vivaldi) << c.name;
        }
    }
}

TEST_F(ChromiumCheckTest, BravesPrivateModePolicySparesAllThreeChannelsOnly) {
    const Json refusing = holding(kChromeId, entryWith({{"incognito", false}}));
    for (const auto& member : kFamily) {
        profile(kSupport + member.folder);
        files(kSupport + member.folder, refusing, std::nullopt);
    }
    state.withLock([](BrowserStateData& data) { data.privateModeDisabled.insert(&shared::bravePrivateModePolicy()); });
    for (const auto& member : kFamily) {
        // The three Brave channels are the only `kFamily` keys with this prefix; every other
        // member still fails on private windows.
        bool brave = member.key.starts_with("brave");
        EXPECT_EQ(run(member.key), brave ? kUsable : chromiumProblem("?reason=incognito")) << member.key;
    }
}

TEST_F(ChromiumCheckTest, FamilyFoldersMoveWithTheirBrowsersPolicy) {
    auto policy = [&](const std::string& domain, const std::string& stored, const std::string& folder) {
        testing::writeFile(
            at("/Users/tester/Library/Preferences/" + domain + ".plist"),
            testing::xmlPropertyList("<dict><key>UserDataDir</key><string>" + stored + "</string></dict>"));
        profile(folder);
        files(folder, holding(kChromeId, entryWith({{"state", 0}})), std::nullopt);
    };
    // Each policy is a per-user file that moves its browser's folder to a place holding a failing
    // entry. Sidekick and the three Brave channels have domains of their own.
    policy("com.google.Chrome", "/Data/chrome", "/Data/chrome");
    policy("com.pushplaylabs.sidekick", "/Data/sidekick", "/Data/sidekick");
    policy("com.brave.browser", "/Data/${user_name}/brave", "/Data/tester/brave");
    // Atlas has no policy: its own folder, where nothing is installed.
    profile(kSupport + "/com.openai.atlas/browser-data/host");
    // Vivaldi, Arc, Ecosia, Dia and Comet also give the enable problem, which only /Data/chrome's
    // files hold, and the cache ends with just three domains. Atlas reads its own folder, which
    // has a profile but no entry, hence `kMissing`.
    for (const auto& member : kFamily) {
        EXPECT_EQ(run(member.key), member.key == "atlas" ? kMissing : chromiumProblem("?reason=enable")) << member.key;
    }
    state.withLock([](BrowserStateData& data) {
        EXPECT_EQ(data.userDataDirCaches.at("com.google.Chrome"), "/Data/chrome");
        EXPECT_EQ(data.userDataDirCaches.at("com.pushplaylabs.sidekick"), "/Data/sidekick");
        EXPECT_EQ(data.userDataDirCaches.at("com.brave.browser"), "/Data/tester/brave");
        EXPECT_EQ(data.userDataDirCaches.size(), 3u);
    });
}

}  // namespace
}  // namespace stillmoor::browsers
