/*
 * Checks the import of settings that an earlier version left in the user defaults. The import
 * reads the legacy text into a version three document, stores it as the settings row, honours the
 * clear key and removes both keys afterwards. readLegacySettingsText parses the text,
 * importLegacySettings stores it and returns stored or failed, removeLegacySettings deletes the
 * keys and reports failures, and migrateDatabases both imports and removes the key. The fixture
 * opens the databases and creates the tables before each test, and reads the stored row back to
 * compare. Failures are produced by a trigger that refuses the insert, by an empty handle, or by a
 * fake defaults store whose writes fail.
 */
#include "app/storage/legacy_import.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/storage/migrations.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_user_defaults.h"
#include "platform/local_calendar.h"
#include "tests/app/storage/storage_fixture.h"

namespace stillmoor::storage {
namespace {

using namespace std::string_literals;

// Two lists (the second without websites or exceptions), an unread part, two schedule records
// around a "null" one, and the option values.
const std::string kLegacyText =
    "Work@@@a.example@b.example@@@x@@@c.example@@@@Play@@@null@@@x@@@null@@@more"
    "@@@@@unread"
    "@@@@@x@@@1@9@0@@@1@17@0@@@Work@@@A@@@@null@@@@x@@@2@8@30@@@2@12@0@@@Play@@@D"
    "@@@@@a@@@@b@@@@c@@@@d@@@@e@@@@f@@@@1"
    "@@@@@true@@@@p1@@@@p2@@@@true@@@@false@@@@true";

// The five parts of a legacy text; the second is never read.
std::string legacyText(const std::string& lists, const std::string& schedule, const std::string& options,
                       const std::string& moreOptions) {
    // Joins the five parts with the five-character separator and puts a throwaway second part in
    // place.
    return lists + "@@@@@unread@@@@@" + schedule + "@@@@@" + options + "@@@@@" + moreOptions;
}

// Minimal well-formed parts that the short-text cases start from: one list, seven options and six
// values.
const std::string kList = "Work@@@a.example@@@x@@@null";
const std::string kSevenOptions = "a@@@@b@@@@c@@@@d@@@@e@@@@f@@@@g";
const std::string kSixValues = "0@@@@1@@@@2@@@@3@@@@4@@@@5";

// The expected timer for each imported list: its name, with the same fixed values in the other
// fields for every list.
TimersV3 stoppedTimer(std::string name) { return {std::move(name), "", "", "false", "false", "none"}; }

class LegacyImportTest : public StorageTest {
protected:
    // Each test starts with open databases and created tables, so the settings row can be read
    // back.
    void SetUp() override { openAndCreateTables(); }

    // Reads through the connection given or through the current app handle, so a test can still
    // read a connection it took out of the handle; returns nullopt when no row exists.
    std::optional<std::string> storedText(const std::shared_ptr<shared::Database>& app = nullptr) {
        auto value = selectSettingsRow(app ? *app : *databases_.app.load()).scalar();
        if (!value) return std::nullopt;
        return std::get<std::string>(*value);
    }
    std::filesystem::path oldExtension() const {
        // The folder that the import deletes whole; its parent must survive.
        return paths_.home() / "Library/Application Support/Mozilla/Extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";
    }

    platform::FakeUserDefaults defaults_;
    // The clock's day becomes each imported block's start, with hour and minute set to zero.
    platform::FakeClock clock_{*platform::local_calendar::date(2024, 3, 10, 15, 30)};
};

TEST_F(LegacyImportTest, TheLegacyTextReadsAsAVersionThreeDocument) {
    const auto document = readLegacySettingsText(kLegacyText);
    ASSERT_TRUE(document);

    // The second list's "null" parts become empty lists; the first list's second and fifth fields
    // supply its domains and exceptions.
    EXPECT_EQ(document->lists, (std::vector<ListV3>{
                                   {"Work", {"a.example", "b.example"}, {}, {}, {"c.example"}},
                                   {"Play", {}, {}, {}, {}},
                               }));
    EXPECT_EQ(document->timers, (std::vector<TimersV3>{stoppedTimer("Work"), stoppedTimer("Play")}));
    // The records are numbered in the order they appear, and the "null" record between them is
    // skipped.
    EXPECT_EQ(document->scheduler, (std::vector<ScheduleV3>{
                                       {"0", "1,9,0", "1,17,0", "Work", "A"},
                                       {"1", "2,8,30", "2,12,0", "Play", "D"},
                                   }));
    const SettingsSettingsV3 options{"true",  "true", "",  "true", "false", "false", "true", "true", "false",
                                     "false", ",",    ",", ",",    "",      "",      "1",    ""};
    EXPECT_EQ(document->settings, options);
    EXPECT_EQ(document->additional, AdditionalV3{});
}

TEST_F(LegacyImportTest, WithoutListsTheBuiltInListStandsAlone) {
    // A lists part that begins with "null" yields only the built-in list, even with a list after
    // it.
    const auto document = readLegacySettingsText(legacyText("null@@@@" + kList, "null", kSevenOptions, kSixValues));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->lists.size(), 1u);
    const ListV3& list = document->lists.front();
    EXPECT_EQ(list.listName, "Distractions");
    EXPECT_EQ(list.web.size(), 54u);
    // None of the built-in domains contains a slash, an at sign, an asterisk, a colon or a space.
    for (const auto& domain : list.web) EXPECT_EQ(domain.find_first_of("/@*: "), std::string::npos) << domain;
    EXPECT_TRUE(list.exceptions.empty());
    EXPECT_EQ(document->timers, std::vector<TimersV3>{stoppedTimer("Distractions")});
    EXPECT_TRUE(document->scheduler.empty());
}

TEST_F(LegacyImportTest, TheLegacySettingsBecomeTheCurrentDocument) {
    EXPECT_TRUE(defaults_.set(kLegacySettingsKey, kLegacyText));

    // Migration runs the import and then removes the legacy key.
    migrateDatabases(context_, defaults_, clock_);

    const auto settings = shared::decodeSettings(storedText().value_or(""));
    ASSERT_TRUE(settings);
    shared::Block work = shared::makeDefaultBlock();
    work.web = {"a.example", "b.example"};
    work.exceptions = {"c.example"};
    work.enabled = "true";
    work.type = "scheduled";
    work.startTime = "2024,3,10,0,0";
    work.lock = "schedule";
    work.schedule = {{"0", "1,9,0", "1,17,0", "none"}};
    shared::Block play = work;
    play.web.clear();
    play.exceptions.clear();
    play.schedule = {{"0", "2,8,30", "2,12,0", "none"}};
    // The built-in Frostlock block is kept at its defaults beside the two imported blocks.
    EXPECT_EQ(settings->blocks, (std::map<std::string, shared::Block>{
                                    {"Frostlock", shared::makeDefaultBlock()}, {"Work", work}, {"Play", play}}));
    EXPECT_EQ(settings->settings.show24hour, "true");
    EXPECT_EQ(settings->settings.notifyDone, "false");
    EXPECT_EQ(settings->settings.notifyBreak, "true");
    EXPECT_EQ(settings->settings.weekStart, "sunday");
    EXPECT_EQ(settings->settings.statsEnabled, "false");
    EXPECT_EQ(defaults_.value(kLegacySettingsKey), std::nullopt);
}

TEST_F(LegacyImportTest, OnlyTheExactRequestToClearResetsTheImportedSettings) {
    struct Case {
        std::optional<std::string> clear;
        bool reset;
    };
    // The clear key is compared case-sensitively: only "true" replaces the stored row with the
    // reset document, and any other value keeps the imported version three text.
    for (const Case& c : {Case{"true", true}, Case{"True", false}, Case{"TRUE", false}, Case{std::nullopt, false}}) {
        EXPECT_TRUE(defaults_.set(kLegacySettingsKey, kLegacyText));
        if (c.clear) {
            EXPECT_TRUE(defaults_.set(kLegacyClearSettingsKey, *c.clear));
        }

        EXPECT_EQ(importLegacySettings(context_, defaults_), LegacyImport::stored);

        const std::string stored = storedText().value_or("");
        EXPECT_EQ(stored == resetSettingsDocument(), c.reset) << c.clear.value_or("none");
        EXPECT_EQ(decodeSettingsV3(stored).has_value(), !c.reset) << c.clear.value_or("none");
    }
}

TEST_F(LegacyImportTest, QuotesAndBackslashesInOptionValuesStayInsideTheirTexts) {
    // The option texts contain quotes and backslashes, which must come back from decoding
    // unchanged.
    EXPECT_TRUE(defaults_.set(kLegacySettingsKey, legacyText(kList, "null", "a@@@@b@@@@c@@@@d@@@@e@@@@f@@@@\"}",
                                                             R"(x@@@@1@@@@2@@@@a"b\c@@@@\@@@@")")));

    importLegacySettings(context_, defaults_);

    const auto document = decodeSettingsV3(storedText().value_or(""));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->settings.show24hour, R"(a"b\c)");
    EXPECT_EQ(document->settings.notifyDone, "\\");
    EXPECT_EQ(document->settings.notifyBreak, "\"");
    EXPECT_EQ(document->settings.frostlock, "\"}");
}

TEST_F(LegacyImportTest, ATextThatFallsShortWritesNothingButItsKeysMayStillGo) {
    // Each text is malformed in one way: it is empty, misses a part, has one value or option too
    // few, has a list or schedule record cut short, or has a name that is not UTF-8.
    for (const std::string& text : {
             ""s, kList + "@@@@@unread@@@@@null@@@@@" + kSevenOptions,
             legacyText(kList, "null", kSevenOptions, "0@@@@1@@@@2@@@@3@@@@4"),
             legacyText(kList, "null", "a@@@@b@@@@c@@@@d@@@@e@@@@f", kSixValues),
             legacyText("Work@@@a.example@@@x", "null", kSevenOptions, kSixValues),
             legacyText(kList, "x@@@1@9@0@@@1@17@0@@@Work", kSevenOptions, kSixValues),
             legacyText("\xff\xfe@@@a.example@@@x@@@null", "null", kSevenOptions, kSixValues),  // not UTF-8
         }) {
        EXPECT_TRUE(defaults_.set(kLegacySettingsKey, text));
        EXPECT_TRUE(defaults_.set(kLegacyClearSettingsKey, "false"));

        // Even unusable text returns stored, so the caller may remove the keys, yet no row is
        // written.
        EXPECT_EQ(importLegacySettings(context_, defaults_), LegacyImport::stored) << text;

        EXPECT_EQ(storedText(), std::nullopt) << text;
    }
}

TEST_F(LegacyImportTest, WithoutLegacyTextNothingIsWrittenAndTheOldExtensionFolderGoes) {
    const auto outside = root_.path() / "elsewhere";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "kept";
    // The extension folder holds a nested file and a directory link pointing outside it.
    std::filesystem::create_directories(oldExtension() / "chrome" / "content");
    std::ofstream(oldExtension() / "chrome" / "content" / "overlay.js") << "x";
    std::filesystem::create_directory_symlink(outside, oldExtension() / "linked");
    EXPECT_TRUE(defaults_.set(kLegacyClearSettingsKey, "no"));

    EXPECT_EQ(importLegacySettings(context_, defaults_), LegacyImport::stored);

    EXPECT_EQ(storedText(), std::nullopt);
    // symlink_status confirms the folder itself is gone, while the file behind the link survives,
    // so the deletion did not follow the link.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(oldExtension())));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(oldExtension().parent_path()));
    EXPECT_EQ(console_.str(), "");
}

TEST_F(LegacyImportTest, TheKeysLeaveTheFileBackedStandardSuite) {
    {
        // A real file-backed suite under the test home, closed at the end of this block so that
        // the reopened one reads what was written to disk.
        auto suite = platform::openUserDefaults(paths_, platform::kStandardSuite);
        ASSERT_TRUE(suite);
        EXPECT_TRUE(suite->set(kLegacySettingsKey, kLegacyText));
        // "True" with a capital letter does not reset, so the stored row is the plain import.
        EXPECT_TRUE(suite->set(kLegacyClearSettingsKey, "True"));
        EXPECT_TRUE(suite->set("zoom", "1.5"));
        EXPECT_EQ(importLegacySettings(context_, *suite), LegacyImport::stored);
        removeLegacySettings(context_, *suite);
    }

    auto reopened = platform::openUserDefaults(paths_, platform::kStandardSuite);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->value(kLegacySettingsKey));
    EXPECT_FALSE(reopened->value(kLegacyClearSettingsKey));
    // A key that is not part of the import survives the removal.
    EXPECT_EQ(reopened->string("zoom"), "1.5");
    EXPECT_EQ(decodeSettingsV3(storedText().value_or("")), readLegacySettingsText(kLegacyText));
}

TEST_F(LegacyImportTest, TheKeysStayWhenWhatTheyAskForCannotBeStoredAndTheConsoleSaysWhy) {
    const std::string kept = "The settings of the earlier version were kept in the user defaults for another try.\n";
    struct Case {
        const char* what;
        bool connection;
        std::optional<std::string> clear;
        std::string console;
    };
    const Case cases[] = {
        {"no connection", false, std::nullopt,
         "The settings of the earlier version could not be imported: data-app.db is not open.\n" + kept},
        {"a refused write", true, std::nullopt,
         "The settings of the earlier version could not be written to data-app.db.\n" + kept},
        {"a refused write and a refused reset", true, "true",
         "The settings of the earlier version could not be written to data-app.db.\n" + kept},
    };
    const auto app = databases_.app.load();
    // The file refuses every write of the settings row, as a full disk would.
    ASSERT_TRUE(
        app->run("CREATE TEMP TRIGGER refused BEFORE INSERT ON main.settings BEGIN SELECT RAISE(ABORT, 'full'); END")
            .ok());
    for (const auto& c : cases) {
        console_.str("");
        ASSERT_TRUE(defaults_.set(kLegacySettingsKey, kLegacyText));
        if (c.clear) {
            ASSERT_TRUE(defaults_.set(kLegacyClearSettingsKey, *c.clear));
        }
        // The handle is emptied for the first case and given the same connection again for the
        // others.
        databases_.app.store(c.connection ? app : nullptr);

        EXPECT_EQ(importLegacySettings(context_, defaults_), LegacyImport::failed) << c.what;

        EXPECT_EQ(defaults_.string(kLegacySettingsKey), kLegacyText) << c.what;
        // Both keys, including any clear request, stay in place for another try.
        EXPECT_EQ(defaults_.string(kLegacyClearSettingsKey), c.clear) << c.what;
        EXPECT_EQ(console_.str(), c.console) << c.what;
        EXPECT_EQ(storedText(app), std::nullopt) << c.what;
    }

    // Once the row can be written, the next import stores it and the keys may go.
    ASSERT_TRUE(app->run("DROP TRIGGER refused").ok());
    // The clear key is removed so the final import stores the plain parse instead of resetting.
    ASSERT_TRUE(defaults_.remove(kLegacyClearSettingsKey));
    EXPECT_EQ(importLegacySettings(context_, defaults_), LegacyImport::stored);
    EXPECT_EQ(decodeSettingsV3(storedText(app).value_or("")), readLegacySettingsText(kLegacyText));
}

// Both keys are tried; the console tells why one could not go.
TEST_F(LegacyImportTest, SettingsThatCannotBeRemovedFromTheUserDefaultsAreToldOfWithWhy) {
    EXPECT_TRUE(defaults_.set(kLegacySettingsKey, kLegacyText));
    EXPECT_TRUE(defaults_.set(kLegacyClearSettingsKey, "True"));
    // Only writes to the text key fail, so the clear key is still removed, and the failure reason
    // is repeated in the console.
    defaults_.setWritesOfKeyFail(kLegacySettingsKey, true, "No space left on device");
    removeLegacySettings(context_, defaults_);
    EXPECT_EQ(defaults_.string(kLegacySettingsKey), kLegacyText);
    EXPECT_FALSE(defaults_.value(kLegacyClearSettingsKey));
    EXPECT_EQ(console_.str(),
              "Error removing the settings of the earlier version from the user defaults: No space left on device.\n");
}

}  // namespace
}  // namespace stillmoor::storage
