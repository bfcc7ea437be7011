/*
 * Tests the extension check for the Gecko-based browsers and the line splitter it uses on profile
 * files. For a browser key the check reads profiles.ini in the key's folder, keeps each listed
 * profile that has prefs.js and a compatibility.ini naming the key's application, and picks the
 * one whose prefs.js is newest, the first listed on a tie. It then looks the add-on up in that
 * profile's extensions.json, and its private-window permission in a permission store or
 * extension-preferences.json. A failure yields a CheckOutcome whose problem carries a reason and
 * the chosen profile's Name; check() also records that problem in the shared state.
 */
#include "app/browsers/gecko_check.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Lines = std::vector<std::string_view>;

// Looked up by id in the registry and, after "id-", in the permission stores.
constexpr std::string_view kAddon = "extension@stillmoor.app";
const std::string kFirefox = kSupport + "/Firefox";

using Outcome = CheckOutcome;

// A failed outcome carrying the reason and the profile's Name, as the check reports it.
Outcome geckoProblem(std::string reason, std::string profile) {
    return {false, ExtensionProblem{std::move(reason), std::move(profile)}};
}

// An unrelated inactive add-on comes first, so the check must search the list for the id instead
// of reading the first entry.
Json registryWith(const Json& addon) { return {{"addons", {{{"id", "other@example.org"}, {"active", false}}, addon}}}; }
const Json kActive = registryWith({{"id", kAddon}, {"active", true}});
const Json kInactive = registryWith({{"id", kAddon}, {"active", false}});

class GeckoCheckTest : public BrowserFixture {
protected:
    // A profile folder (a system path) last run by `application`, its preferences written `minutes`
    // after a fixed hour, with `registry` as its add-on registry.
    void geckoProfile(const std::string& folder, std::string_view application, int minutes,
                      const std::optional<Json>& registry = kInactive) {
        // The check matches the application in LastPlatformDir against the key's application,
        // case-sensitively.
        testing::writeFile(at(folder + "/compatibility.ini"),
                           "[Compatibility]\nLastVersion=130.0\nLastPlatformDir=/Applications/" +
                               std::string(application) + "/Contents/Frameworks\n");
        testing::writeFile(at(folder + "/prefs.js"), "user_pref(\"a\", 1);\n");
        // The modification time of prefs.js decides which profile is newest.
        fs::last_write_time(at(folder + "/prefs.js"), base_ + std::chrono::minutes(minutes));
        // With no registry, no extensions.json is written.
        if (registry) writeJson(at(folder + "/extensions.json"), *registry);
    }
    void profiles(const std::string& base, std::string_view text) {
        testing::writeFile(at(base + "/profiles.ini"), text);
    }

private:
    // One base per fixture, two hours back, so minute offsets order the profiles and stay in the
    // past.
    const fs::file_time_type base_ = fs::file_time_type::clock::now() - std::chrono::hours(2);
};

// Empty text gives no lines and a final break adds none; CR LF counts as one break, but LF then CR
// is two and leaves an empty line; lone CR, vertical tab, form feed and the three multibyte
// sequences also end lines; whitespace-only lines are kept.
TEST(ProfileFileLines, EveryLineBreakEndsALineAndCarriageReturnWithLineFeedIsOne) {
    EXPECT_EQ(profileFileLines(""), Lines{});
    EXPECT_EQ(profileFileLines("a\nb\n"), (Lines{"a", "b"}));
    EXPECT_EQ(profileFileLines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(profileFileLines("a\rb\vc\fd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(profileFileLines("a\n\rb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(profileFileLines("a\xC2\x85"
                               "b\xE2\x80\xA8"
                               "c\xE2\x80\xA9"
                               "d"),
              (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(profileFileLines("  \n\t"), (Lines{"  ", "\t"}));
}

// Each key examines only profiles its own application last ran, whatever their dates, so
// "firefoxnightly" gets the oldest; the problem names the profile by Name, not folder.
TEST_F(GeckoCheckTest, EachChannelExaminesTheProfileItsApplicationRanLast) {
    geckoProfile(kFirefox + "/Profiles/a.default-release", "Firefox.app", 10);
    geckoProfile(kFirefox + "/Profiles/b.dev-edition", "Firefox Developer Edition.app", 20);
    geckoProfile(kFirefox + "/Profiles/c.nightly", "Firefox Nightly.app", 5);
    profiles(kFirefox,
             "[Profile2]\nName=nightly\nPath=Profiles/c.nightly\n\n"
             "[Profile1]\nName=dev\nPath=Profiles/b.dev-edition\n\n"
             "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/a.default-release\nDefault=1\n\n"
             "[General]\nStartWithLastProfile=1\n");
    EXPECT_EQ(run("firefox"), geckoProblem("?reason=enable", "default"));
    EXPECT_EQ(run("firefoxdev"), geckoProblem("?reason=enable", "dev"));
    EXPECT_EQ(run("firefoxnightly"), geckoProblem("?reason=enable", "nightly"));
}

// The newest prefs.js wins; "two" and "three" tie at 30 minutes, so the one listed first wins, and
// an absolute Path outside the folder counts like a relative one.
TEST_F(GeckoCheckTest, TheLatestPreferencesWinAndTheFirstOfEqualOnes) {
    geckoProfile(kFirefox + "/one", "Firefox.app", 10);
    geckoProfile(kFirefox + "/two", "Firefox.app", 30);
    geckoProfile("/Volumes/Data/three", "Firefox.app", 30);
    profiles(kFirefox,
             "[Profile0]\nName=one\nPath=one\n\n[Profile1]\nName=two\nPath=two\n\n"
             "[Profile2]\nName=three\nPath=/Volumes/Data/three\n\n");
    EXPECT_EQ(run("firefox"), geckoProblem("?reason=enable", "two"));
    profiles(kFirefox, "[Profile2]\nName=three\nPath=/Volumes/Data/three\n\n[Profile1]\nName=two\nPath=two\n\n");
    EXPECT_EQ(run("firefox"), geckoProblem("?reason=enable", "three"));
}

// A blank line ends an entry and a section header is optional; without one, later keys overwrite
// earlier ones, so "two" wins though its prefs are older (5 minutes against 10), and a line of
// spaces is no blank.
TEST_F(GeckoCheckTest, ProfileListIsReadLineByLine) {
    struct Case {
        const char* name;
        std::string text;
        Outcome outcome;
    };
    geckoProfile(kFirefox + "/one", "Firefox.app", 10);
    geckoProfile(kFirefox + "/two", "Firefox.app", 5);
    const Case cases[] = {
        {"a section without a line between overwrites", "Name=one\nPath=one\nName=two\nPath=two\n\n",
         geckoProblem("?reason=enable", "two")},
        {"the last section needs no final line break", "[P]\nName=one\nPath=one",
         geckoProblem("?reason=enable", "one")},
        {"carriage returns keep the name", "[P]\r\nName=one\r\nPath=one\r\n\r\n",
         geckoProblem("?reason=enable", "one")},
        {"blanks do not end a section", "Name=one\nPath=one\n \nName=two\n", geckoProblem("?reason=enable", "two")},
        {"keys are case-sensitive", "name=one\npath=one\n\n", kMissing},
        {"a path elsewhere is no candidate", "Name=x\nPath=nowhere\n\n", kMissing},
        {"no path", "Name=one\n\n", kMissing},
    };
    for (const auto& c : cases) {
        profiles(kFirefox, c.text);
        EXPECT_EQ(run("firefox"), c.outcome) << c.name;
    }
    // One byte that is not valid UTF-8 makes the whole list unreadable, so no profile is found.
    testing::writeFile(at(kFirefox + "/profiles.ini"), "Name=one\nPath=one\xff\n\n");
    EXPECT_EQ(run("firefox"), kMissing) << "not UTF-8";
}

// A profile needs both files and the application named in its exact case; other lines before
// LastPlatformDir do no harm.
TEST_F(GeckoCheckTest, AProfileNeedsBothFilesAndALineNamingItsApplication) {
    profiles(kFirefox, "Name=p\nPath=p\n\n");
    geckoProfile(kFirefox + "/p", "Firefox.app", 10);
    fs::remove(at(kFirefox + "/p/prefs.js"));
    EXPECT_EQ(run("firefox"), kMissing);
    geckoProfile(kFirefox + "/p", "Firefox.app", 10);
    fs::remove(at(kFirefox + "/p/compatibility.ini"));
    EXPECT_EQ(run("firefox"), kMissing);
    testing::writeFile(at(kFirefox + "/p/compatibility.ini"), "LastPlatformDir=/Applications/firefox.app/x\n");
    EXPECT_EQ(run("firefox"), kMissing) << "case-sensitive";
    testing::writeFile(at(kFirefox + "/p/compatibility.ini"), "X=1\nLastPlatformDir=/Applications/Firefox.app/x\n");
    EXPECT_EQ(run("firefox"), geckoProblem("?reason=enable", "p"));
}

// Only active set to the boolean true counts as on; a listed inactive add-on is an enable problem,
// an unlisted one kMissing. A registry that is missing or not JSON counts as usable, an element
// that is no object spoils the list, while empty objects and non-text ids are passed over.
TEST_F(GeckoCheckTest, TheRegistryDecidesWhetherTheAddonIsThereAndOn) {
    struct Case {
        const char* name;
        std::optional<std::string> registry;
        Outcome outcome;
    };
    const Case cases[] = {
        {"active", kActive.dump(), kUsable},
        {"inactive", kInactive.dump(), geckoProblem("?reason=enable", "p")},
        {"active not said", registryWith({{"id", kAddon}}).dump(), geckoProblem("?reason=enable", "p")},
        {"active as text", registryWith({{"id", kAddon}, {"active", "true"}}).dump(),
         geckoProblem("?reason=enable", "p")},
        {"not listed", registryWith({{"id", "other"}, {"active", true}}).dump(), kMissing},
        {"empty and odd elements are passed over",
         Json{{"addons", {Json::object(), {{"id", 5}}, {{"id", kAddon}, {"active", true}}}}}.dump(), kUsable},
        {"an element that is no object", Json{{"addons", {"x", {{"id", kAddon}, {"active", true}}}}}.dump(), kMissing},
        {"no addons", Json{{"schemaVersion", 36}}.dump(), kMissing},
        {"empty object", "{}", kMissing},
        {"top level a list", "[]", kMissing},
        {"not JSON", "{\"addons\":", kUsable},
        {"unreadable", std::nullopt, kUsable},
    };
    profiles(kFirefox, "Name=p\nPath=p\n\n");
    // Written without a registry; each case then writes or removes extensions.json.
    geckoProfile(kFirefox + "/p", "Firefox.app", 10, std::nullopt);
    for (const auto& c : cases) {
        if (c.registry)
            testing::writeFile(at(kFirefox + "/p/extensions.json"), *c.registry);
        else
            fs::remove(at(kFirefox + "/p/extensions.json"));
        EXPECT_EQ(run("firefox"), c.outcome) << c.name;
    }
}

// Private windows are allowed only when the permission lies inside the brace block right after the
// "id-" key; bytes before the key are passed over. A store without the key, without a brace after
// it, with a closing brace first or with a byte that is not UTF-8 counts as usable.
TEST_F(GeckoCheckTest, ThePermissionStoreDecidesPrivateWindows) {
    const std::string key = "id-" + std::string(kAddon);
    struct Case {
        const char* name;
        std::string store;
        Outcome outcome;
    };
    const Case cases[] = {
        {"allowed", "mozLz40\x01" + key + "\x02{\"permissions\":[\"internal:privateBrowsingAllowed\"]}", kUsable},
        {"not allowed", key + "{\"permissions\":[],\"origins\":[]}", geckoProblem("?reason=incognito", "p")},
        {"allowed only outside the block", key + "{\"permissions\":[]} internal:privateBrowsingAllowed",
         geckoProblem("?reason=incognito", "p")},
        {"no key", "{\"permissions\":[]}", kUsable},
        {"no brace after the key", "{}" + key, kUsable},
        {"closing brace before the opening one", key + "}{\"permissions\":[]}", kUsable},
        {"not UTF-8", key + "\xff{\"permissions\":[]}", kUsable},
    };
    profiles(kFirefox, "Name=p\nPath=p\n\n");
    geckoProfile(kFirefox + "/p", "Firefox.app", 10, kActive);
    for (const char* store : {"/extension-store-permissions/data.safe.bin", "/extension-store/data.safe.bin"}) {
        for (const auto& c : cases) {
            testing::writeFile(at(kFirefox + "/p" + store), c.store);
            EXPECT_EQ(run("firefox"), c.outcome) << store << ": " << c.name;
        }
        // Removed so the next store is tested alone, and so with neither there is nothing to
        // refuse.
        fs::remove(at(kFirefox + "/p" + store));
    }
    EXPECT_EQ(run("firefox"), kUsable) << "no permission file";
}

// When the newer store is absent, the add-on's entry must be an object whose permissions are all
// texts; a missing or malformed entry or file counts as usable.
TEST_F(GeckoCheckTest, ThePermissionPreferencesDecideWhenNoNewerStoreIsThere) {
    struct Case {
        const char* name;
        std::string preferences;
        Outcome outcome;
    };
    const std::string addon(kAddon);
    const Case cases[] = {
        {"allowed", Json{{addon, {{"permissions", {"internal:privateBrowsingAllowed"}}}}}.dump(), kUsable},
        {"not allowed", Json{{addon, {{"permissions", {"tabs"}}, {"origins", Json::array()}}}}.dump(),
         geckoProblem("?reason=incognito", "p")},
        {"no entry", Json{{"other", {{"permissions", Json::array()}}}}.dump(), kUsable},
        {"permissions not all texts", Json{{addon, {{"permissions", {"tabs", 1}}}}}.dump(), kUsable},
        {"entry no object", Json{{addon, Json::array()}}.dump(), kUsable},
        {"empty", "{}", kUsable},
        {"not JSON", "{", kUsable},
    };
    profiles(kFirefox, "Name=p\nPath=p\n\n");
    geckoProfile(kFirefox + "/p", "Firefox.app", 10, kActive);
    // Read instead of the older store, never instead of the newer one.
    testing::writeFile(at(kFirefox + "/p/extension-store/data.safe.bin"), "id-" + addon + "{}");
    for (const auto& c : cases) {
        testing::writeFile(at(kFirefox + "/p/extension-preferences.json"), c.preferences);
        EXPECT_EQ(run("firefox"), c.outcome) << c.name;
    }
    // The "not allowed" preferences again, now with the newer store allowing private windows.
    testing::writeFile(at(kFirefox + "/p/extension-preferences.json"), cases[1].preferences);
    testing::writeFile(at(kFirefox + "/p/extension-store-permissions/data.safe.bin"),
                       "id-" + addon + "{internal:privateBrowsingAllowed}");
    EXPECT_EQ(run("firefox"), kUsable) << "the newer store comes first";
}

// Each key first gives kMissing with nothing written, then the enable problem once a profile in
// its folder was last run by its application.
TEST_F(GeckoCheckTest, EachBrowserHasItsFolderAndZenEitherApplicationName) {
    struct Member {
        std::string_view key;
        std::string folder;
        std::string_view application;
    };
    const Member members[] = {
        {"librewolf", "/librewolf", "LibreWolf.app"},
        {"floorp", "/Floorp", "Floorp.app"},
        {"mullvad", "/MullvadBrowser", "Mullvad Browser.app"},
        {"zen", "/zen", "Zen Browser.app"},
    };
    for (const auto& member : members) {
        EXPECT_EQ(run(member.key), kMissing) << member.key;
        profiles(kSupport + member.folder, "Name=mine\nPath=mine\n\n");
        geckoProfile(kSupport + member.folder + "/mine", member.application, 10);
        EXPECT_EQ(run(member.key), geckoProblem("?reason=enable", "mine")) << member.key;
    }
    // Zen's older name counts as much as its newer one.
    profiles(kSupport + "/zen", "Name=old\nPath=old\n\nName=new\nPath=new\n\n");
    geckoProfile(kSupport + "/zen/old", "Zen.app", 40, kActive);
    geckoProfile(kSupport + "/zen/new", "Zen Browser.app", 20);
    EXPECT_EQ(run("zen"), kUsable);
}

// check() returns whether the browser is usable; a usable result leaves the earlier problem in the
// state, and only a new failure replaces it.
TEST_F(GeckoCheckTest, AProblemStaysUntilAnotherReplacesIt) {
    profiles(kFirefox, "Name=p\nPath=p\n\n");
    geckoProfile(kFirefox + "/p", "Firefox.app", 10, kInactive);
    EXPECT_FALSE(check("firefox"));
    writeJson(at(kFirefox + "/p/extensions.json"), kActive);
    EXPECT_TRUE(check("firefox"));
    state.withLock([](BrowserStateData& data) {
        EXPECT_EQ(data.extensionProblems.at("firefox"), (ExtensionProblem{"?reason=enable", "p"}));
    });
    // An empty permission list for the add-on is a private-window failure, so the incognito reason
    // replaces the enable one.
    testing::writeFile(at(kFirefox + "/p/extension-preferences.json"),
                       Json{{std::string(kAddon), {{"permissions", Json::array()}}}}.dump());
    EXPECT_FALSE(check("firefox"));
    state.withLock([](BrowserStateData& data) {
        EXPECT_EQ(data.extensionProblems.at("firefox"), (ExtensionProblem{"?reason=incognito", "p"}));
        EXPECT_FALSE(data.okFlag("firefox"));
    });
}

}  // namespace
}  // namespace stillmoor::browsers
