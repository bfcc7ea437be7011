/*
 * Tests the extension check behind keys "opera", "operabeta", "operadev" and "operagx", which
 * reads JSON profile files and returns a CheckOutcome. The fixture helpers write a "Local State"
 * naming profile "Default" and, per profile folder, "Secure Preferences" and "Preferences".
 * Records sit under "extensions" in container "settings" or "opsettings", keyed by kChromeId or
 * kOperaId. The tests fix which record is chosen, the order in which faults are tested and the
 * reason string for each, and where each channel looks.
 */
#include "app/browsers/opera_check.h"

#include <optional>
#include <string>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

// The second accepted extension id, the same one that appears in the chromium manifest's second
// origin.
constexpr std::string_view kOperaId = "oaooambkoboajajllliapfebnifainhe";

// A kChromeId-style record that passes every test: state 1, "<all_urls>" granted, search pages,
// private windows and file access allowed.
const Json kGoodChromeRecord = {{"state", 1},
                                {"runtime_granted_permissions", {{"scriptable_host", {"<all_urls>"}}}},
                                {"allowSearchResultsAccess", true},
                                {"incognito", true},
                                {"newAllowFileAccess", true}};
// The smaller kOperaId-style record; the cases show only state, withholding_permissions and
// incognito are tested on it.
const Json kGoodOperaRecord = {{"state", 1}, {"withholding_permissions", false}, {"incognito", true}};

// Returns a changed copy in which a null value deletes the key and any other value sets or
// replaces it. For example, with(good, {{"state", 0}}) changes only state.
Json with(Json record, const Json& changes) {
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            record.erase(key);
        else
            record[key] = value;
    }
    return record;
}

// A file holding records under their containers: {{container, id, record}, ...}.
Json operaHolding(std::initializer_list<std::tuple<std::string, std::string_view, Json>> records) {
    Json extensions = Json::object();
    // A second tuple with the same container and id overwrites the first.
    for (const auto& [container, id, record] : records) extensions[container][std::string(id)] = record;
    return {{"extensions", extensions}};
}

// Preferences listing one real restricted site beside "null"; the last case shows that "null", ""
// and an extension URL alone do not count.
const Json kRestricted = {{"extensions", {{"user_permissions", {{"restricted_sites", {"null", "news.example"}}}}}}};

using Outcome = CheckOutcome;

// Problems are reported against profile "Default" unless given otherwise; the "operagx" key
// reports "".
Outcome operaProblem(std::string reason, std::string profile = "Default") {
    return {false, ExtensionProblem{std::move(reason), std::move(profile)}};
}

class OperaCheckTest : public BrowserFixture {
protected:
    void profile(const std::string& folder) {
        writeJson(at(folder + "/Local State"),
                  {{"profile", {{"info_cache", {{"Default", {{"name", "Me"}}}}}, {"last_used", "Default"}}}});
    }
    // nullopt deletes the file, so each case sees exactly the files it names and not those left by
    // the previous case.
    static void place(const std::filesystem::path& path, const std::optional<Json>& json) {
        if (json)
            writeJson(path, *json);
        else
            std::filesystem::remove(path);
    }
    void files(const std::string& folder, const std::optional<Json>& secure, const std::optional<Json>& preferences) {
        place(at(folder + "/Secure Preferences"), secure);
        place(at(folder + "/Preferences"), preferences);
    }
};

// The cases run in sequence in one profile. They show that "Secure Preferences" is searched before
// "Preferences" and a kChromeId record before a kOperaId one, with "opsettings" before "settings"
// for kChromeId. A record that is not an object is skipped, and only the first record found is
// tested.
TEST_F(OperaCheckTest, FirstRecordFoundIsTheOnlyOneTested) {
    struct Case {
        const char* name;
        std::optional<Json> secure;
        std::optional<Json> preferences;
        Outcome outcome;
        // Passed to run as its second argument; only when true is a missing newAllowFileAccess a
        // fault.
        bool forceAllowFile = false;
    };
    const Json disabled = with(kGoodChromeRecord, {{"state", 0}});
    // Faults seen: state other than 1 or any disable_reasons gives "enable", tested before
    // incognito; an empty or false incognito gives "incognito"; an empty scriptable_host gives
    // "siteaccess", though a missing one passes; a false allowSearchResultsAccess gives "search",
    // though a missing one passes.
    const Case cases[] = {
        {"chrome-store record", operaHolding({{"settings", kChromeId, kGoodChromeRecord}}), std::nullopt, kUsable},
        {"opera-store record", operaHolding({{"settings", kOperaId, kGoodOperaRecord}}), std::nullopt, kUsable},
        {"chrome store before opera store",
         operaHolding({{"settings", kChromeId, disabled}, {"opsettings", kOperaId, kGoodOperaRecord}}), std::nullopt,
         operaProblem("?reason=enable")},
        {"opsettings before settings",
         operaHolding({{"opsettings", kChromeId, disabled}, {"settings", kChromeId, kGoodChromeRecord}}), std::nullopt,
         operaProblem("?reason=enable")},
        {"secure preferences hide preferences", operaHolding({{"settings", kOperaId, kGoodOperaRecord}}),
         operaHolding({{"settings", kChromeId, disabled}}), kUsable},
        {"record only in preferences", std::nullopt, operaHolding({{"opsettings", kChromeId, disabled}}),
         operaProblem("?reason=enable")},
        {"record of the wrong type", operaHolding({{"settings", kChromeId, Json::array()}}),
         operaHolding({{"settings", kOperaId, kGoodOperaRecord}}), kUsable},
        {"no record", operaHolding({{"settings", "other", kGoodChromeRecord}}), std::nullopt, kMissing},
        {"no files", std::nullopt, std::nullopt, kMissing},
        {"empty record", operaHolding({{"settings", kChromeId, Json::object()}}), std::nullopt,
         operaProblem("?reason=incognito")},
        {"reasons despite state 1",
         operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"disable_reasons", {1}}})}}), std::nullopt,
         operaProblem("?reason=enable")},
        {"no reasons but state 0",
         operaHolding(
             {{"settings", kChromeId, with(kGoodChromeRecord, {{"disable_reasons", Json::array()}, {"state", 0}})}}),
         std::nullopt, operaProblem("?reason=enable")},
        {"no granted sites",
         operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"runtime_granted_permissions", nullptr}})}}),
         std::nullopt, kUsable},
        {"granted sites empty",
         operaHolding(
             {{"settings", kChromeId,
               with(kGoodChromeRecord, {{"runtime_granted_permissions", {{"scriptable_host", Json::array()}}}})}}),
         std::nullopt, operaProblem("?reason=siteaccess")},
        {"search pages refused",
         operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"allowSearchResultsAccess", false}})}}),
         std::nullopt, operaProblem("?reason=search")},
        {"search pages not said",
         operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"allowSearchResultsAccess", nullptr}})}}),
         std::nullopt, kUsable},
        {"two faults, the first counts",
         operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"state", 0}, {"incognito", false}})}}),
         std::nullopt, operaProblem("?reason=enable")},
        {"file access demanded",
         operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"newAllowFileAccess", nullptr}})}}),
         std::nullopt, operaProblem("?reason=fileURL"), true},
        {"file access not demanded",
         operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"newAllowFileAccess", nullptr}})}}),
         std::nullopt, kUsable},
        {"opera record withholds sites",
         operaHolding({{"settings", kOperaId, with(kGoodOperaRecord, {{"withholding_permissions", true}})}}),
         std::nullopt, operaProblem("?reason=siteaccess")},
        {"opera record has no search or file test",
         operaHolding({{"settings", kOperaId, with(kGoodOperaRecord, {{"allowSearchResultsAccess", false}})}}),
         std::nullopt, kUsable, true},
        {"opera record refuses private windows",
         operaHolding({{"settings", kOperaId, with(kGoodOperaRecord, {{"incognito", nullptr}})}}), std::nullopt,
         operaProblem("?reason=incognito")},
        {"restricted site", operaHolding({{"settings", kChromeId, kGoodChromeRecord}}), kRestricted,
         operaProblem("restricted/")},
        {"restricted nothing real", operaHolding({{"settings", kChromeId, kGoodChromeRecord}}),
         Json{{"extensions", {{"user_permissions", {{"restricted_sites", {"null", "", "chrome-extension://x/"}}}}}}},
         kUsable},
    };
    // kSupport is the fixture's Application Support path; profiles live in subfolders of this one.
    const std::string folder = kSupport + "/com.operasoftware.Opera";
    profile(folder);
    for (const auto& c : cases) {
        files(folder + "/Default", c.secure, c.preferences);
        // The case name is streamed so a failure points at its row.
        EXPECT_EQ(run("opera", c.forceAllowFile), c.outcome) << c.name;
    }
}

// Without a Local State each channel returns kUsable. The runs for "operabeta" and "operadev"
// still pass after "opera"'s files are written, which shows each key reads only its own folder.
TEST_F(OperaCheckTest, ChannelsGiveOperasResultsInTheirOwnFolders) {
    struct Channel {
        std::string_view key;
        std::string folder;
    };
    const Channel channels[] = {
        {"opera", "/com.operasoftware.Opera"},
        {"operabeta", "/com.operasoftware.OperaNext"},
        {"operadev", "/com.operasoftware.OperaDeveloper"},
    };
    for (const auto& channel : channels) {
        EXPECT_EQ(run(channel.key), kUsable) << channel.key << ": no profile";
        profile(kSupport + channel.folder);
        files(kSupport + channel.folder + "/Default", operaHolding({{"settings", kChromeId, kGoodChromeRecord}}),
              kRestricted);
        EXPECT_EQ(run(channel.key), operaProblem("restricted/")) << channel.key;
    }
}

// "operagx" needs no Local State and reports its problems with profile "". It reads Default only
// while Default holds "Secure Preferences", and the top-level folder otherwise.
TEST_F(OperaCheckTest, OperaGXReadsDefaultOnlyWhenItHoldsSecurePreferences) {
    const std::string folder = kSupport + "/com.operasoftware.OperaGX";
    const Json refusing = operaHolding({{"settings", kChromeId, with(kGoodChromeRecord, {{"incognito", false}})}});
    const Json good = operaHolding({{"settings", kChromeId, kGoodChromeRecord}});
    EXPECT_EQ(run("operagx"), kMissing) << "never started";

    files(folder + "/Default", refusing, std::nullopt);
    // Default holds "Secure Preferences", so its refusing record is tested.
    EXPECT_EQ(run("operagx"), operaProblem("?reason=incognito", ""));
    // The top-level lists are not read while Default has its own.
    files(folder, std::nullopt, kRestricted);
    files(folder + "/Default", good, std::nullopt);
    EXPECT_EQ(run("operagx"), kUsable);

    // Default with "Preferences" alone: the top level is read instead.
    files(folder + "/Default", std::nullopt, refusing);
    files(folder, good, kRestricted);
    EXPECT_EQ(run("operagx"), operaProblem("restricted/", ""));
    // With both top-level files gone, the result is kMissing even though Default still holds
    // "Preferences".
    files(folder, std::nullopt, std::nullopt);
    EXPECT_EQ(run("operagx"), kMissing);
}

}  // namespace
}  // namespace stillmoor::browsers
