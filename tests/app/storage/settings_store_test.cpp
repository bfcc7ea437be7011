#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/app/storage/storage_fixture.h"
#include "tests/support/first_pause_held.h"

namespace stillmoor::storage {
namespace {

using namespace std::string_literals;

const std::string kResetLine = std::string(kSettingsResetMessage) + "\n";

class SettingsStoreTest : public StorageTest {
protected:
    void SetUp() override { openAndCreateTables(); }

    std::optional<SqlValue> storedValue() {
        return databases_.app.load()->run("SELECT value FROM settings WHERE key = 'settings'").scalar();
    }
    std::string storedText() {
        auto value = storedValue();
        return value ? std::get<std::string>(*value) : "";
    }
    void store(SqlValue value) {
        ASSERT_TRUE(databases_.app.load()->run("INSERT OR REPLACE INTO settings VALUES ('settings', ?)", {value}).ok());
    }
    std::optional<Settings> storedDocument() {
        auto json = readStoredSettingsValue(storedText());
        return json ? decodeSettings(*json) : std::nullopt;
    }

    // A document unlike the defaults, to see whether it was replaced.
    static Settings userDocument() {
        Settings settings;
        Block block = makeDefaultBlock();
        block.password = "hunter2";
        block.web = {"news.example"};
        settings.blocks["Arbeit \xc3\xa4"] = block;
        settings.settings.password = "open sesame";
        return settings;
    }
};

TEST_F(SettingsStoreTest, AFreshFileGetsTheDefaultDocumentInPlainFormSilently) {
    loadSettings(context_);

    EXPECT_EQ(storedText(), defaultSettingsDocument());
    const auto written = nlohmann::ordered_json::parse(defaultSettingsDocument());
    EXPECT_EQ(written.dump(), defaultSettingsDocument());  // compact
    EXPECT_EQ(written["settings"].size(), 49u);
    EXPECT_FALSE(written["blocks"]["Distractions"].contains("pomodoroTime"));
    auto current = currentSettings_.copy();
    ASSERT_TRUE(current);
    EXPECT_EQ(decodeSettings(defaultSettingsDocument()), current);
    ASSERT_EQ(current->blocks.size(), 1u);
    const Block& block = current->blocks.at("Distractions");
    EXPECT_FALSE(block.pomodoroTime);
    EXPECT_EQ(block.randomTextLength, "");
    EXPECT_EQ(block.window, "");
    EXPECT_EQ(block.exceptions, std::vector<std::string>{"file://*.*"});
    EXPECT_EQ(block.web.size(), 20u);
    EXPECT_TRUE(std::is_sorted(block.web.begin(), block.web.end()));
    EXPECT_EQ(std::adjacent_find(block.web.begin(), block.web.end()), block.web.end());
    EXPECT_EQ(current->settings.theme, "system");
    EXPECT_EQ(current->settings.blockMode, "exit");
    EXPECT_EQ(current->settings.passwordStrict, "blocks,stats,settings");
    EXPECT_EQ(current->settings.showAutostart, std::optional<std::string>("false"));
    EXPECT_EQ(current->settings.blockLoginChange, std::optional<std::string>("false"));
    EXPECT_EQ(current->settings.blockScreenTime, std::optional<std::string>("false"));
    EXPECT_EQ(console_.str(), "");
    EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(SettingsStoreTest, SaveThenLoadRoundTripsThroughTheScrambledForm) {
    currentSettings_.replace(userDocument());
    saveSettings(context_);

    const std::string stored = storedText();
    EXPECT_EQ(stored.rfind("SMB" + std::to_string(kStoredSettingsShift), 0), 0u);
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    EXPECT_EQ(storedDocument(), userDocument());

    currentSettings_.replace(Settings{});
    loadSettings(context_);
    EXPECT_EQ(currentSettings_.copy(), userDocument());
    EXPECT_EQ(console_.str(), "");
}

TEST_F(SettingsStoreTest, AnUnreadableRowIsResetWithOneMessageAndLaterSavesAreValid) {
    const auto good = *encodeSettings(userDocument());
    auto without = [&](std::string_view member) {
        auto json = nlohmann::json::parse(good);
        json["additional"].erase(std::string(member));
        return json.dump();
    };
    auto retyped = nlohmann::json::parse(good);
    retyped["blocks"]["Arbeit \xc3\xa4"]["enabled"] = true;
    const std::string scrambled = encodeStoredSettings(good, 23);
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "garbage"},
        {"empty", ""},
        {"truncated scrambled value", scrambled.substr(0, scrambled.size() / 2 + 1)},
        {"odd body", scrambled + "A"},
        {"shift no number", "SMBxx" + scrambled.substr(5)},
        {"bytes not UTF-8", "SMB10FF" + scrambled.substr(5)},
        {"plain text not UTF-8", "{\"blocks\":\xff}"},
        {"wrong JSON type", retyped.dump()},
        {"missing required member", without("users")},
        {"scrambled wrong type", encodeStoredSettings(retyped.dump(), 47)},
    };
    for (const auto& [name, value] : cases) {
        store(value);
        currentSettings_.replace(userDocument());
        console_.str("");

        loadSettings(context_);

        EXPECT_EQ(console_.str(), kResetLine) << name;
        EXPECT_EQ(currentSettings_.copy(), decodeSettings(defaultSettingsDocument())) << name;
        EXPECT_EQ(storedText(), defaultSettingsDocument()) << name;
    }
    currentSettings_.update([](Settings& s) { s.additional.browserList = "after reset"; });
    saveSettings(context_);
    ASSERT_TRUE(storedDocument());
    EXPECT_EQ(storedDocument()->additional.browserList, "after reset");
    EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(SettingsStoreTest, AMissingRowOrAValueThatIsNoTextIsResetSilently) {
    for (const auto& value : {std::optional<SqlValue>(), std::optional<SqlValue>(SqlBlob{"{}"})}) {
        ASSERT_TRUE(databases_.app.load()->run("DELETE FROM settings").ok());
        if (value) store(*value);
        currentSettings_.replace(userDocument());

        loadSettings(context_);

        EXPECT_EQ(currentSettings_.copy(), decodeSettings(defaultSettingsDocument()));
        EXPECT_EQ(storedText(), defaultSettingsDocument());
    }
    EXPECT_EQ(console_.str(), "");
}

TEST_F(SettingsStoreTest, ARowThatKeepsFailingIsResetOnlyOnce) {
    // Every write turns the row back into garbage.
    ASSERT_TRUE(databases_.app.load()
                    ->run("CREATE TRIGGER spoil AFTER INSERT ON settings BEGIN "
                          "UPDATE settings SET value = 'garbage'; END")
                    .ok());
    store("garbage"s);

    loadSettings(context_);

    EXPECT_EQ(console_.str(), kResetLine);
    EXPECT_FALSE(currentSettings_.copy());
    EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(SettingsStoreTest, AFailedResetWriteShowsTheAlertAndLoadsNothing) {
    store("garbage"s);
    ASSERT_TRUE(databases_.app.load()
                    ->run("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    currentSettings_.replace(userDocument());

    loadSettings(context_);

    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].title, "There was a problem");
    EXPECT_EQ(alerts_.shown[0].message, "Unfortunately, something went wrong while resetting your settings.");
    EXPECT_EQ(alerts_.shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(currentSettings_.copy(), userDocument());
    EXPECT_EQ(console_.str(), kResetLine);
}

TEST_F(SettingsStoreTest, ASaveThatCannotWriteSaysSoInOneLineAndKeepsTheRowAndTheChange) {
    loadSettings(context_);
    ASSERT_TRUE(saveSettings(context_));
    const std::string before = storedText();
    EXPECT_EQ(console_.str(), "");

    // A text the document cannot carry: a name the system handed over as bytes.
    auto withBytes = userDocument();
    withBytes.additional.users = {"b\xff"};
    currentSettings_.replace(withBytes);
    EXPECT_FALSE(saveSettings(context_));
    EXPECT_EQ(console_.str(), std::string(kSettingsSaveErrorPrefix) + "a text in them is not valid UTF-8\n");

    // A write the database refuses.
    console_.str("");
    currentSettings_.replace(userDocument());
    ASSERT_TRUE(databases_.app.load()
                    ->run("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    EXPECT_FALSE(saveSettings(context_));
    EXPECT_EQ(console_.str(), std::string(kSettingsSaveErrorPrefix) + "refused\n");

    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(currentSettings_.copy(), userDocument());
}

TEST_F(SettingsStoreTest, ASaveAskedForWhileAnotherRunsStoresTheLaterDocument) {
    loadSettings(context_);
    // Another process holds the write lock, so the first save waits inside its write.
    auto holder = openSeparately(kAppDatabaseFile);
    ASSERT_TRUE(holder->run("BEGIN IMMEDIATE").ok());
    testing::FirstPauseHeld busy;
    busy.attachTo(*databases_.app.load());

    currentSettings_.update([](Settings& s) { s.additional.browserList = "first"; });
    std::thread first([&] { saveSettings(context_); });
    ASSERT_TRUE(busy.waitUntilWaiting());

    // The first save is held in its wait while the second asks; whenever the second gets its
    // turn, it stores the document as it is by then.
    currentSettings_.update([](Settings& s) { s.additional.browserList = "second"; });
    std::thread second([&] { saveSettings(context_); });
    ASSERT_TRUE(holder->run("ROLLBACK").ok());
    busy.release();
    first.join();
    second.join();

    ASSERT_TRUE(storedDocument());
    EXPECT_EQ(storedDocument()->additional.browserList, "second");
}

TEST_F(SettingsStoreTest, WithoutTheAppConnectionNothingIsReadWrittenOrReset) {
    store("garbage"s);
    databases_.app.store(nullptr);
    currentSettings_.replace(userDocument());

    loadSettings(context_);
    resetSettings(context_);
    currentSettings_.update([](Settings& s) { s.additional.paused = "2030,1,1,0,0,0"; });
    EXPECT_FALSE(saveSettings(context_));

    auto expected = userDocument();
    expected.additional.paused = "2030,1,1,0,0,0";
    EXPECT_EQ(currentSettings_.copy(), expected);
    EXPECT_EQ(console_.str(), std::string(kSettingsSaveErrorPrefix) + "data-app.db is not open\n");
    EXPECT_TRUE(alerts_.shown.empty());
    EXPECT_EQ(openSeparately(kAppDatabaseFile)->run("SELECT value FROM settings").scalar(), SqlValue("garbage"s));
}

}  // namespace
}  // namespace stillmoor::storage
