#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/storage/moved_databases.h"
#include "platform/fake/fake_file_system.h"
#include "shared/set_aside_copies.h"
#include "tests/app/storage/storage_fixture.h"
#include "tests/support/decoded_settings.h"
#include "tests/support/first_pause_held.h"

namespace stillmoor::storage {
namespace {

using namespace std::string_literals;

const std::string kResetLine = std::string(kSettingsResetMessage) + "\n";

class SettingsStoreTest : public StorageTest {
protected:
    void SetUp() override { openAndCreateTables(); }

    std::optional<shared::SqlValue> storedValue() {
        return databases_.app.load()->run("SELECT value FROM settings WHERE key = 'settings'").scalar();
    }
    std::string storedText() {
        auto value = storedValue();
        return value ? std::get<std::string>(*value) : "";
    }
    void store(shared::SqlValue value) {
        ASSERT_TRUE(databases_.app.load()->run("INSERT OR REPLACE INTO settings VALUES ('settings', ?)", {value}).ok());
    }
    std::optional<shared::Settings> storedDocument() {
        auto json = shared::readStoredSettingsValue(storedText());
        return json ? testing::decodedSettings(*json) : std::nullopt;
    }
    // The copies of unreadable values beside the database, oldest first.
    std::vector<std::filesystem::path> keptCopies() const {
        std::vector<std::filesystem::path> copies;
        for (const auto& name : shared::copyNames(platform::realFileSystem(), folder_, kUnreadableCopyPrefix)) {
            copies.push_back(folder_ / name);
        }
        return copies;
    }
    static std::string contentsOf(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string keptLine(const std::filesystem::path& copy) {
        return "Your settings could not be read; they were kept in " + copy.string() + ".\n";
    }

    // A document unlike the defaults, to see whether it was replaced.
    static shared::Settings userDocument() {
        shared::Settings settings;
        shared::Block block = shared::makeDefaultBlock();
        block.password = "hunter2";
        block.web = {"news.example"};
        settings.blocks["Arbeit \xc3\xa4"] = block;
        settings.settings.password = "open sesame";
        return settings;
    }
};

TEST_F(SettingsStoreTest, AFreshFileGetsTheDefaultDocumentInPlainFormSilently) {
    loadSettings(context_);

    EXPECT_EQ(storedText(), resetSettingsDocument());
    const auto written = nlohmann::ordered_json::parse(resetSettingsDocument());
    EXPECT_EQ(written.dump(), resetSettingsDocument());  // compact
    EXPECT_EQ(written["settings"].size(), 49u);
    EXPECT_FALSE(written["blocks"]["Distractions"].contains("pomodoroTime"));
    auto current = currentSettings_.copy();
    ASSERT_TRUE(current);
    EXPECT_EQ(testing::decodedSettings(resetSettingsDocument()), current);
    ASSERT_EQ(current->blocks.size(), 1u);
    const shared::Block& block = current->blocks.at("Distractions");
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

// The reset document is built from the codec's defaults; a row that holds it must still read as a
// reset's, byte for byte (the legacy import and the migrations look for it).
TEST(SettingsStore, TheResetDocumentKeepsItsExactBytes) {
    constexpr std::string_view kWritten =
        R"({"blocks":{"Distractions":{"enabled":"false","autostart":"none","type":"continuous","timer":"",)"
        R"("startTime":"","lock":"none","lockUnblock":"true","restartUnblock":"true","break":"none","password":"",)"
        R"("randomTextLength":"","window":"","users":"all","web":["9gag.com","discord.com","facebook.com",)"
        R"("fandom.com","hulu.com","imgur.com","instagram.com","messenger.com","netflix.com","pinterest.com",)"
        R"("poki.com","reddit.com","roblox.com","snapchat.com","tiktok.com","tumblr.com","twitch.tv",)"
        R"("twitter.com","x.com","youtube.com"],"exceptions":["file://*.*"],"apps":[],"schedule":[],)"
        R"("customUsers":[]}},)"
        R"("settings":{"show24hour":"false","weekStart":"sunday","theme":"system","closeToTray":"true",)"
        R"("openStartup":"false","showExtensionWarning":"true","blockAllowance":"false","showNoLockSet":"true",)"
        R"("showNoSchedule":"true","showAutostart":"false","showEditBreakSchedule":"true","openStartupTray":"true",)"
        R"("notifyDone":"true","notifyStart":"true","notifyEnd":"true","notifyBreak":"true",)"
        R"("notifyAllowance":"true","notifyBlock":"true","notifyWarning":"true","notifyWarningPeriod":"2",)"
        R"("notifyWarningAllowance":"true","notifyAllowancePeriod":"2","notifyIntense":"false",)"
        R"("notifyDoneRange":"true","notifyDoneDelay":"true","notifyDelayStart":"true","notifyBreakEnd":"true",)"
        R"("notifyAutostart":"true","notifyWarningAutostart":"true","notifyWarningAutostartPeriod":"2",)"
        R"("blockMode":"exit","frostlockMode":"false","blockCharity":"false","blockSplit":"false",)"
        R"("blockUnsupported":"false","blockInstaller":"false","blockTaskManager":"false",)"
        R"("blockTaskManagerChrome":"false","blockTimeChange":"false","blockUserChange":"false",)"
        R"("blockEmbedded":"false","blockInactive":"false","forceAllowFile":"false",)"
        R"("extensionGracePeriod":"60","password":"","passwordStrict":"blocks,stats,settings",)"
        R"("statsEnabled":"true","statsEnabledIncognito":"true","statsStrict":"false"},)"
        R"("additional":{"paused":"false","updateAvailable":"false","browserList":"",)"
        R"("forceExtensionInstall":"false","scheduleShowAll":"false","blocksOrder":"az","win10":[],"users":[]}})";
    EXPECT_EQ(resetSettingsDocument(), kWritten);
}

TEST_F(SettingsStoreTest, SaveThenLoadRoundTripsThroughTheScrambledForm) {
    currentSettings_.replace(userDocument());
    ASSERT_TRUE(saveSettings(context_).ok());

    const std::string stored = storedText();
    EXPECT_EQ(stored.rfind("SMB" + std::to_string(shared::kStoredSettingsShift), 0), 0u);
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    EXPECT_EQ(storedDocument(), userDocument());

    currentSettings_.replace(shared::Settings{});
    loadSettings(context_);
    EXPECT_EQ(currentSettings_.copy(), userDocument());
    EXPECT_EQ(console_.str(), "");
}

// Only a row read scrambled, whatever its shift, counts as stored: a plain one shows the passwords
// to every account, and the next save, or the next tick, stores it scrambled.
TEST_F(SettingsStoreTest, APlainRowIsStoredScrambledByTheNextSaveOrTickAndAScrambledOneIsLeft) {
    const std::string json = *shared::encodeSettings(userDocument());
    const std::string ours = shared::encodeStoredSettings(json, shared::kStoredSettingsShift);
    const std::string otherShift = shared::encodeStoredSettings(json, 12);
    struct Case {
        std::string stored;
        bool byTick;
        std::string after;
    };
    for (const auto& c : {Case{json, false, ours}, Case{json, true, ours}, Case{otherShift, false, otherShift},
                          Case{otherShift, true, otherShift}}) {
        SCOPED_TRACE(c.stored.substr(0, 5) + (c.byTick ? " by the tick" : " by a save"));
        // As another program writes it.
        ASSERT_TRUE(openSeparately(shared::kAppDatabaseFile)
                        ->run("INSERT OR REPLACE INTO settings VALUES ('settings', ?)", {c.stored})
                        .ok());
        loadSettings(context_);
        ASSERT_EQ(currentSettings_.copy(), userDocument());
        if (c.byTick) {
            tendDatabases(context_);
        } else {
            ASSERT_TRUE(saveSettings(context_));
        }
        EXPECT_TRUE(storedText() == c.after) << storedText().substr(0, 12);
        EXPECT_EQ(currentSettings_.copy(), userDocument());
    }
    EXPECT_EQ(console_.str(), "");
}

// One malformed field must not take the user's blocks with it for good: the value is kept aside
// before the reset.
TEST_F(SettingsStoreTest, AnUnreadableRowIsKeptAsideThenResetWithOneMessageAndLaterSavesAreValid) {
    const auto good = *shared::encodeSettings(userDocument());
    auto without = [&](std::string_view member) {
        auto json = nlohmann::json::parse(good);
        json["additional"].erase(std::string(member));
        return json.dump();
    };
    auto retyped = nlohmann::json::parse(good);
    retyped["blocks"]["Arbeit \xc3\xa4"]["enabled"] = 5;
    const std::string scrambled = shared::encodeStoredSettings(good, 23);
    std::string badPair = scrambled;
    badPair[10] = 'G';
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "garbage"},
        {"empty", ""},
        {"truncated scrambled value", scrambled.substr(0, scrambled.size() / 2 + 1)},
        {"one character short", scrambled.substr(0, scrambled.size() - 1)},
        {"odd body", scrambled + "A"},
        {"bad hex pair", badPair},
        {"shift no number", "SMBxx" + scrambled.substr(5)},
        {"bytes not UTF-8", "SMB10FF" + scrambled.substr(5)},
        {"plain text not UTF-8", "{\"blocks\":\xff}"},
        {"wrong JSON type", retyped.dump()},
        {"missing required member", without("users")},
        {"scrambled wrong type", shared::encodeStoredSettings(retyped.dump(), 47)},
    };
    std::vector<std::string> kept;
    for (const auto& [name, value] : cases) {
        store(value);
        currentSettings_.replace(userDocument());
        console_.str("");

        loadSettings(context_);

        ASSERT_FALSE(keptCopies().empty()) << name;
        const auto copy = keptCopies().back();
        EXPECT_EQ(contentsOf(copy), value) << name;
        EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(console_.str(), keptLine(copy) + kResetLine) << name;
        EXPECT_EQ(currentSettings_.copy(), testing::decodedSettings(resetSettingsDocument())) << name;
        EXPECT_EQ(storedText(), resetSettingsDocument()) << name;
        kept.push_back(value);
    }
    // The newest copies stay, in the order they were made.
    ASSERT_EQ(keptCopies().size(), kUnreadableCopiesKept);
    for (std::size_t i = 0; i < kUnreadableCopiesKept; ++i) {
        EXPECT_EQ(contentsOf(keptCopies()[i]), kept[kept.size() - kUnreadableCopiesKept + i]);
    }
    currentSettings_.update([](shared::Settings& s) { s.additional.browserList = "after reset"; });
    ASSERT_TRUE(saveSettings(context_).ok());
    ASSERT_TRUE(storedDocument());
    EXPECT_EQ(storedDocument()->additional.browserList, "after reset");
    EXPECT_TRUE(alerts_.shown.empty());
}

// Held settings went to the defaults when a refresh found the row taken away (the tick stores
// them there again, but a refresh could come first): a locked block was gone.
TEST_F(SettingsStoreTest, AMissingRowIsResetSilentlyAtStartAndHeldSettingsAreStoredThereAgain) {
    loadSettings(context_);
    EXPECT_EQ(currentSettings_.copy(), testing::decodedSettings(resetSettingsDocument()));
    EXPECT_EQ(storedText(), resetSettingsDocument());
    EXPECT_EQ(console_.str(), "");
    EXPECT_TRUE(keptCopies().empty());

    currentSettings_.replace(userDocument());
    ASSERT_TRUE(databases_.app.load()->run("DELETE FROM settings").ok());
    console_.str("");
    loadSettings(context_);
    EXPECT_EQ(currentSettings_.copy(), userDocument());
    EXPECT_EQ(storedDocument(), userDocument());
    EXPECT_EQ(console_.str(),
              "data-app.db holds no row \"settings\", which another program removed; the settings "
              "in use are stored there again.\n");
    console_.str("");
    currentSettings_.replace(testing::decodedSettings(resetSettingsDocument()).value());

    // A document that reached the row as bytes is the user's all the same.
    const std::string document = *shared::encodeSettings(userDocument());
    store(shared::SqlBlob{document});
    loadSettings(context_);
    ASSERT_EQ(keptCopies().size(), 1u);
    EXPECT_EQ(contentsOf(keptCopies()[0]), document);
    EXPECT_EQ(console_.str(), keptLine(keptCopies()[0]));
    EXPECT_EQ(currentSettings_.copy(), testing::decodedSettings(resetSettingsDocument()));
}

TEST_F(SettingsStoreTest, AValueThatCannotBeKeptAsideIsNotReset) {
    platform::FailingFileSystem fileSystem;
    fileSystem.fail(platform::FileOperation::createExclusive);
    StorageContext context{paths_, fileSystem, databases_, currentSettings_, alerts_, console_, clock_};
    store("garbage"s);

    loadSettings(context);

    EXPECT_EQ(storedText(), "garbage");
    EXPECT_FALSE(currentSettings_.copy());
    EXPECT_EQ(console_.str(), "Your settings could not be read, nor kept aside, so they were left untouched.\n");
    EXPECT_TRUE(keptCopies().empty());
}

// A lock held elsewhere while the agent starts is waited out; one that stays is never taken for an
// unreadable document.
TEST_F(SettingsStoreTest, ALockedRowIsAskedForAgainAndNeverReset) {
    currentSettings_.replace(userDocument());
    ASSERT_TRUE(saveSettings(context_).ok());
    const std::string stored = storedText();
    databases_.app.store(nullptr);

    for (const int releasedAtWait : {3, 0}) {
        SCOPED_TRACE(releasedAtWait);
        auto holder = openSeparately(shared::kAppDatabaseFile);
        ASSERT_TRUE(holder->run("PRAGMA locking_mode = EXCLUSIVE").ok());
        ASSERT_TRUE(holder->run("BEGIN EXCLUSIVE").ok());
        auto app = openSeparately(shared::kAppDatabaseFile);
        int waits = 0;
        // Each wait ends at once, as if the busy wait had run out, until the lock goes.
        app->setBusyObserver([&] {
            if (++waits == releasedAtWait)
                holder.reset();
            else
                app->interrupt();
        });
        databases_.app.store(app);
        CurrentSettings loaded;
        StorageContext context{paths_, platform::realFileSystem(), databases_, loaded, alerts_, console_, clock_};
        console_.str("");

        loadSettings(context);

        if (releasedAtWait) {
            EXPECT_EQ(loaded.copy(), userDocument());
            EXPECT_EQ(console_.str(), "");
        } else {
            EXPECT_GE(waits, kPatientReadAttempts);
            EXPECT_FALSE(loaded.copy());
            EXPECT_EQ(
                console_.str(),
                "Error reading your settings: database is locked. They were left untouched and are not in use.\n");
        }
        holder.reset();
        databases_.app.store(nullptr);
        app.reset();
        EXPECT_EQ(openSeparately(shared::kAppDatabaseFile)->run("SELECT value FROM settings").scalar(),
                  shared::SqlValue(stored));
        EXPECT_TRUE(keptCopies().empty());
        EXPECT_TRUE(alerts_.shown.empty());
    }
}

// Every write turns the row back into garbage: the value is kept aside once, and the reset, whose
// row reads back as garbage, is a failed one, never told as done nor tried again.
TEST_F(SettingsStoreTest, ARowThatKeepsFailingIsKeptOnceAndItsResetFails) {
    ASSERT_TRUE(databases_.app.load()
                    ->run("CREATE TEMP TRIGGER spoil AFTER INSERT ON main.settings BEGIN "
                          "UPDATE settings SET value = 'garbage'; END")
                    .ok());
    store("garbage"s);

    loadSettings(context_);

    ASSERT_EQ(keptCopies().size(), 1u);
    EXPECT_EQ(console_.str(), keptLine(keptCopies()[0]));
    EXPECT_FALSE(currentSettings_.copy());
    EXPECT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(storedText(), "garbage");
}

// The console never says the settings were reset when the reset failed.
TEST_F(SettingsStoreTest, AFailedResetWriteShowsTheAlertAndLoadsNothing) {
    store("garbage"s);
    ASSERT_TRUE(databases_.app.load()
                    ->run("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.settings BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    currentSettings_.replace(userDocument());

    loadSettings(context_);

    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].title, "There was a problem");
    EXPECT_EQ(alerts_.shown[0].message, "Unfortunately, something went wrong while resetting your settings.");
    EXPECT_EQ(alerts_.shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(currentSettings_.copy(), userDocument());
    ASSERT_EQ(keptCopies().size(), 1u);
    EXPECT_EQ(console_.str(), keptLine(keptCopies()[0]));
    EXPECT_EQ(storedText(), "garbage");
}

// A change that could not be written stays in memory for the next save, and the console says why.
TEST_F(SettingsStoreTest, EachSaveTellsWhetherTheDocumentWasStored) {
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::nothingLoaded);
    currentSettings_.replace(userDocument());
    EXPECT_EQ(failureOf(saveSettings(context_)), std::nullopt);
    EXPECT_EQ(storedDocument(), userDocument());
    EXPECT_EQ(console_.str(), "");

    const auto writable = databases_.app.load();
    databases_.app.store(
        shared::Database::open(file(shared::kAppDatabaseFile), shared::Database::Access::readOnly).value());
    currentSettings_.update([](shared::Settings& s) { s.additional.browserList = "changed"; });
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
    EXPECT_TRUE(currentSettings_.saveFailedSinceStored());
    EXPECT_EQ(console_.str(),
              "Error saving your settings: attempt to write a readonly database. "
              "The change is kept until the next save.\n");
    EXPECT_EQ(storedDocument(), userDocument());

    databases_.app.store(writable);
    EXPECT_EQ(failureOf(saveSettings(context_)), std::nullopt);
    EXPECT_EQ(storedDocument(), currentSettings_.copy());
    EXPECT_FALSE(currentSettings_.saveFailedSinceStored());
}

TEST_F(SettingsStoreTest, ASaveThatCannotWriteSaysSoInOneLineAndKeepsTheRowAndTheChange) {
    loadSettings(context_);
    ASSERT_EQ(failureOf(saveSettings(context_)), std::nullopt);
    const std::string before = storedText();
    EXPECT_EQ(console_.str(), "");

    // A text the document cannot carry: a name the system handed over as bytes.
    auto withBytes = userDocument();
    withBytes.additional.users = {"b\xff"};
    currentSettings_.replace(withBytes);
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notEncodable);
    EXPECT_EQ(console_.str(), std::string(kSettingsSaveErrorPrefix) +
                                  "a text in them is not valid UTF-8. The change is kept until the next save.\n");

    // A write the database refuses.
    console_.str("");
    currentSettings_.replace(userDocument());
    ASSERT_TRUE(databases_.app.load()
                    ->run("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.settings BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
    EXPECT_EQ(console_.str(),
              std::string(kSettingsSaveErrorPrefix) + "refused. The change is kept until the next save.\n");

    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(currentSettings_.copy(), userDocument());

    // Kept indeed: reading the settings again (a refresh of the page, a wake) does not drop it, and
    // the next save that can write stores it.
    loadSettings(context_);
    EXPECT_EQ(currentSettings_.copy(), userDocument());
    ASSERT_TRUE(databases_.app.load()->run("DROP TRIGGER refuse").ok());
    ASSERT_TRUE(saveSettings(context_));
    EXPECT_EQ(storedDocument(), userDocument());
    currentSettings_.replace(shared::Settings{});
    loadSettings(context_);
    EXPECT_EQ(currentSettings_.copy(), userDocument());
}

// A save whose row reads back as another value in its own transaction stored nothing it could
// count on: it is a failed save, kept and tried again until it lands.
TEST_F(SettingsStoreTest, ASaveWhoseRowReadsBackOtherwiseIsAFailedSave) {
    loadSettings(context_);
    const std::string before = storedText();
    ASSERT_TRUE(databases_.app.load()
                    ->run("CREATE TEMP TRIGGER spoil AFTER INSERT ON main.settings BEGIN "
                          "UPDATE settings SET value = 'other'; END")
                    .ok());
    currentSettings_.replace(userDocument());

    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
    EXPECT_EQ(console_.str(), std::string(kSettingsSaveErrorPrefix) +
                                  "the settings row read back is not the one written. The change is kept until the "
                                  "next save.\n");
    EXPECT_TRUE(currentSettings_.saveFailedSinceStored());
    EXPECT_EQ(storedText(), before);

    ASSERT_TRUE(databases_.app.load()->run("DROP TRIGGER spoil").ok());
    tendDatabases(context_);
    EXPECT_FALSE(currentSettings_.saveFailedSinceStored());
    EXPECT_EQ(storedDocument(), userDocument());
}

// At start, with no settings held, a table another program made again without its key is read as
// it is while it holds the row once; holding it more than once, nothing tells which is the
// settings, so none is used or written over.
TEST_F(SettingsStoreTest, AtStartATableWithoutItsKeyIsReadOnlyWhileItHoldsTheRowOnce) {
    currentSettings_.replace(userDocument());
    ASSERT_TRUE(saveSettings(context_));
    const std::string stored = storedText();
    asAnotherProgram(shared::kAppDatabaseFile,
                     "ALTER TABLE settings RENAME TO old; CREATE TABLE settings (key TEXT, value TEXT); "
                     "INSERT INTO settings SELECT key, value FROM old; DROP TABLE old");
    // A start of the agent, with nothing held yet.
    const auto loadedAtStart = [&]() {
        CurrentSettings held;
        StorageContext starting{paths_, platform::realFileSystem(), databases_, held, alerts_, console_, clock_};
        loadSettings(starting);
        return held.copy();
    };

    EXPECT_EQ(loadedAtStart(), userDocument());
    EXPECT_EQ(console_.str(), "");

    asAnotherProgram(shared::kAppDatabaseFile, "INSERT INTO settings VALUES ('settings', 'planted')");
    EXPECT_FALSE(loadedAtStart());
    EXPECT_EQ(console_.str(),
              "Error reading your settings: the table settings holds more than one row \"settings\". They were left "
              "untouched and are not in use.\n");
    EXPECT_EQ(openSeparately(shared::kAppDatabaseFile)->run("SELECT value FROM settings ORDER BY rowid").value(),
              (std::vector<shared::SqlRow>{{stored}, {"planted"s}}));
    EXPECT_TRUE(keptCopies().empty());
    EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(SettingsStoreTest, ASaveAskedForWhileAnotherRunsStoresTheLaterDocument) {
    loadSettings(context_);
    // Another process holds the write lock, so the first save waits inside its write.
    auto holder = openSeparately(shared::kAppDatabaseFile);
    ASSERT_TRUE(holder->run("BEGIN IMMEDIATE").ok());
    testing::FirstPauseHeld busy;
    busy.attachTo(*databases_.app.load());

    currentSettings_.update([](shared::Settings& s) { s.additional.browserList = "first"; });
    std::thread first([&] { (void)saveSettings(context_); });
    ASSERT_TRUE(busy.waitUntilWaiting());

    // The first save is held in its wait while the second asks; whenever the second gets its
    // turn, it stores the document as it is by then.
    currentSettings_.update([](shared::Settings& s) { s.additional.browserList = "second"; });
    std::thread second([&] { (void)saveSettings(context_); });
    ASSERT_TRUE(holder->run("ROLLBACK").ok());
    busy.release();
    first.join();
    second.join();

    ASSERT_TRUE(storedDocument());
    EXPECT_EQ(storedDocument()->additional.browserList, "second");
}

TEST_F(SettingsStoreTest, WithoutTheAppConnectionNothingIsReadWrittenOrReset) {
    store("garbage"s);
    releaseDatabases(databases_, platform::realFileSystem());
    currentSettings_.replace(userDocument());

    loadSettings(context_);
    resetSettings(context_);
    currentSettings_.update([](shared::Settings& s) { s.additional.paused = "2030,1,1,0,0,0"; });
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::noConnection);

    auto expected = userDocument();
    expected.additional.paused = "2030,1,1,0,0,0";
    EXPECT_EQ(currentSettings_.copy(), expected);
    EXPECT_EQ(console_.str(),
              "Error saving your settings: the settings database is not open. "
              "The change is kept until the next save.\n");
    EXPECT_TRUE(alerts_.shown.empty());
    EXPECT_EQ(openSeparately(shared::kAppDatabaseFile)->run("SELECT value FROM settings").scalar(),
              shared::SqlValue("garbage"s));
}

// The file holds each save itself, not only its log; a relay in the middle of a read holds back
// only the copy into the file, which the next tick makes.
TEST_F(SettingsStoreTest, ASaveReachesTheFileItselfAndWhatAReaderHeldBackFollowsAtTheNextTick) {
    loadSettings(context_);
    currentSettings_.replace(userDocument());
    ASSERT_TRUE(saveSettings(context_));
    EXPECT_EQ(documentInTheFileAlone(), userDocument());

    auto relay = openSeparately(shared::kAppDatabaseFile);
    ASSERT_TRUE(relay->run("BEGIN").ok());
    ASSERT_TRUE(relay->run("SELECT count(*) FROM settings").ok());
    currentSettings_.update([](shared::Settings& s) { s.additional.browserList = "later"; });
    EXPECT_TRUE(saveSettings(context_));
    EXPECT_EQ(storedDocument(), currentSettings_.copy());
    EXPECT_EQ(documentInTheFileAlone(), userDocument());

    ASSERT_TRUE(relay->run("COMMIT").ok());
    tendDatabases(context_);
    ASSERT_TRUE(documentInTheFileAlone());
    EXPECT_EQ(documentInTheFileAlone()->additional.browserList, "later");
    EXPECT_EQ(console_.str(), "");
}

// A save refused by the file (here a trigger of the connection, as a full disk would) is tried again at every tick,
// told once, and told again when it lands; at the end of the agent it is tried one last time.
TEST_F(SettingsStoreTest, ASaveThatFailedIsTriedAgainUntilItLandsAndOnceMoreAtTheEnd) {
    const std::string refusedLine =
        std::string(kSettingsSaveErrorPrefix) + "refused. The change is kept until the next save.\n";
    const std::string landedLine = std::string(kSettingsStoredAgainLine) + "\n";
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd);
        if (!databases_.app.load()) createAndOpenDatabases(context_);
        loadSettings(context_);
        ASSERT_TRUE(databases_.app.load()
                        ->run("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.settings BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END")
                        .ok());
        console_.str("");
        auto changed = userDocument();
        changed.additional.browserList = atTheEnd ? "end" : "tick";
        currentSettings_.replace(changed);

        EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
        tendDatabases(context_);
        tendDatabases(context_);
        EXPECT_EQ(console_.str(), refusedLine);
        EXPECT_NE(storedDocument(), changed);

        ASSERT_TRUE(databases_.app.load()->run("DROP TRIGGER refuse").ok());
        if (atTheEnd) {
            // As the shell leaves the connections: what they ran interrupted.
            databases_.app.load()->interrupt();
            storeAndCloseDatabases(context_);
            EXPECT_FALSE(databases_.app.load());
        } else {
            tendDatabases(context_);
            tendDatabases(context_);
        }
        EXPECT_FALSE(currentSettings_.saveFailedSinceStored());
        EXPECT_EQ(console_.str(), refusedLine + landedLine);
        EXPECT_EQ(documentInTheFileAlone(), changed);
    }
}

// Without a checkpoint of its own, the last connection to close copies its log into the file and
// removes it, unless an interrupt left pending stops it.
TEST_F(SettingsStoreTest, ReleasedConnectionsLeaveEverythingInTheFilesAndNoLogBehind) {
    ASSERT_TRUE(
        databases_.helper.load()->run("INSERT INTO statsApp VALUES (1, 'com.example.editor', 60, 'tester')").ok());
    store("written"s);

    releaseDatabases(databases_, platform::realFileSystem());

    EXPECT_EQ(queryTheFileAlone(shared::kHelperDatabaseFile, "SELECT count(*) FROM statsApp").scalar(),
              shared::SqlValue(std::int64_t{1}));
    EXPECT_EQ(queryTheFileAlone(shared::kAppDatabaseFile, "SELECT value FROM settings").scalar(),
              shared::SqlValue("written"s));
    for (auto name : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        EXPECT_FALSE(std::filesystem::exists(file(std::string(name) + "-wal"))) << name;
    }
}

// A load, or a reset's, reads the row while a save stores a newer document through the same
// connection: it must neither take the older row back over it nor note it as stored, or every
// later save is skipped while the relays read another document than the agent holds.
TEST_F(SettingsStoreTest, ALoadOrResetMeetingASaveLeavesTheHeldDocumentAndTheRowAlike) {
    // A document a long list makes slow to decode, as a year's use does.
    shared::Settings large = userDocument();
    auto& web = large.blocks.begin()->second.web;
    for (int i = 0; i < 2000; ++i) web.push_back("site" + std::to_string(i) + ".example");
    currentSettings_.replace(large);
    ASSERT_TRUE(saveSettings(context_));

    // In each round one goes first and lets the save go, or the load, once it has reached the row:
    // a load or a reset once it has read and decoded it (and has still to take it), a save once it
    // has written it (and has still to note it).
    std::atomic<std::thread::id> first;
    std::string_view firstStatement;
    std::atomic<bool> secondMayGo{false};
    const auto letTheSecondGo = [&] {
        secondMayGo = true;
        secondMayGo.notify_one();
    };
    databases_.app.load()->setStatementObserver([&](std::string_view sql) {
        if (std::this_thread::get_id() == first.load() && sql.find(firstStatement) != std::string::npos) {
            letTheSecondGo();
        }
    });
    constexpr std::string_view kRead = "SELECT \"value\" FROM \"settings\"";
    constexpr std::string_view kWrite = "INSERT OR REPLACE INTO \"settings\"";
    const std::function<void()> load = [&] { loadSettings(context_); };
    const std::function<void()> reset = [&] { (void)resetSettings(context_); };
    const std::function<void()> save = [&] { (void)saveSettings(context_); };
    struct Round {
        const std::function<void()>& first;
        std::string_view reached;
        const std::function<void()>& second;
    };
    const std::array<Round, 3> rounds = {Round{load, kRead, save}, Round{reset, kRead, save},
                                         Round{save, kWrite, load}};
    for (int round = 0; round < 150; ++round) {
        const Round& order = rounds[round % rounds.size()];
        currentSettings_.update([&](shared::Settings& s) {
            s = large;
            s.additional.browserList = std::to_string(round);
        });
        firstStatement = order.reached;
        secondMayGo = false;
        std::thread one([&] {
            first = std::this_thread::get_id();
            order.first();
            letTheSecondGo();  // had it not reached the row
        });
        std::thread two([&] {
            secondMayGo.wait(false);
            order.second();
        });
        one.join();
        two.join();
        // Every save writes the document so: compared as written, which is quicker than reading it.
        const auto held = currentSettings_.copy();
        ASSERT_TRUE(held);
        const auto json = shared::encodeSettings(*held);
        ASSERT_TRUE(json);
        ASSERT_TRUE(storedText() == shared::encodeStoredSettings(*json, shared::kStoredSettingsShift))
            << "round " << round << ": the row holds \"" << storedDocument()->additional.browserList
            << "\", the agent \"" << held->additional.browserList << "\"";
    }
    EXPECT_TRUE(alerts_.shown.empty());
    EXPECT_EQ(console_.str(), "");
}

}  // namespace
}  // namespace stillmoor::storage
