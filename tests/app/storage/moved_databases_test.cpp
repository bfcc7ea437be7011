#include "app/storage/moved_databases.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "app/storage/migrations.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_user_defaults.h"
#include "platform/local_calendar.h"
#include "tests/app/storage/storage_fixture.h"
#include "tests/support/unwritable_files.h"

namespace stillmoor::storage {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> tablesOf(shared::Database& database) {
    std::vector<std::string> names;
    for (const auto& row : database.run("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").value()) {
        names.push_back(std::get<std::string>(row[0]));
    }
    return names;
}

// The agent as start-up leaves it, with the document loaded and a block added since.
class MovedDatabasesTest : public StorageTest {
protected:
    void SetUp() override {
        openAndCreateTables();
        migrateDatabases(context_, defaults_, clock_);
        loadSettings(context_);
        ASSERT_TRUE(currentSettings_.update([](shared::Settings& settings) {
            settings.blocks["Work"] = shared::makeDefaultBlock();
            settings.blocks["Work"].enabled = "true";
        }));
        ASSERT_TRUE(saveSettings(context_));
        console_.str("");
    }

    // The document as a fresh start of the agent reads it from the files at their paths; what that
    // start says is its own.
    std::optional<shared::Settings> documentAtThePath() {
        Databases databases;
        CurrentSettings settings;
        std::ostringstream console;
        StorageContext context{paths_, platform::realFileSystem(), databases, settings, alerts_, console, clock_};
        createAndOpenDatabases(context);
        loadSettings(context);
        return settings.copy();
    }

    static std::string contentsOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The files of the shared folder whose names begin with `prefix`.
    std::vector<std::string> namesStartingWith(std::string_view prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename());
        }
        return names;
    }

    // The local date and time of the test's clock as names of files set aside carry it.
    std::string fileStampNow() const {
        const auto local = platform::local_calendar::components(clock_.now());
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", local.year, local.month, local.day,
                      local.hour, local.minute, local.second);
        return stamp;
    }
    // The name of the copy `prefix` numbered `number`, made at the test's clock.
    std::string copyNamed(std::string_view prefix, int number) const {
        return std::string(prefix) + fileStampNow() + "." + std::to_string(number);
    }

    void changeTheDocument(const std::string& site) {
        ASSERT_TRUE(
            currentSettings_.update([&](shared::Settings& settings) { settings.blocks["Work"].web.push_back(site); }));
    }

    platform::FakeUserDefaults defaults_;
};

TEST_F(MovedDatabasesTest, AFolderRemovedUnderTheAgentIsMadeAgainWithItsFilesTablesAndTheDocument) {
    fs::remove_all(folder_);
    changeTheDocument("gone1.example.com");

    ASSERT_TRUE(saveSettings(context_));

    EXPECT_EQ(fs::status(folder_).permissions(), fs::perms::all);
    for (auto name : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        EXPECT_EQ(fs::status(file(name)).permissions(), fs::perms::all) << name;
    }
    EXPECT_EQ(tablesOf(*databases_.app.load()), std::vector<std::string>{"settings"});
    EXPECT_EQ(tablesOf(*databases_.helper.load()).size(), 6u);
    EXPECT_EQ(tablesOf(*databases_.browser.load()),
              (std::vector<std::string>{"stats", "statsBlocked", "statsStrict", "statsTitle", "statsTitleStrict"}));
    for (const auto& database : {databases_.app.load(), databases_.helper.load(), databases_.browser.load()}) {
        EXPECT_FALSE(database->fileMoved());
        EXPECT_EQ(database->userVersion(), kSchemaVersion);
        EXPECT_EQ(database->run("PRAGMA journal_mode").scalar(), shared::SqlValue(std::string("wal")));
    }
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    const std::string opened = "was removed or replaced while in use; it was opened again at ";
    EXPECT_EQ(console_.str(), "The shared folder " + folder_.string() + " was gone; it was made again.\n" +
                                  "data-browser.db " + opened + file("data-browser.db").string() + ".\n" +
                                  "data-helper.db " + opened + file("data-helper.db").string() + ".\n" +
                                  "data-app.db " + opened + file("data-app.db").string() + ".\n");
}

// A copy put back, or another program's file, in place of the one the agent had open: the agent
// opens it and stores the document it holds there; a statistics file keeps what it holds.
TEST_F(MovedDatabasesTest, AFileReplacedUnderTheAgentIsOpenedAgainAndTheDocumentInMemoryStoredInIt) {
    const auto backup = root_.path() / "backup";
    fs::create_directories(backup);
    auto older = shared::Database::open(backup / "data-app.db", shared::Database::Access::readWriteCreate).value();
    ASSERT_TRUE(older->run(createTableSql(settingsTable())).ok());
    ASSERT_TRUE(writeSettingsRow(*older, std::string(resetSettingsDocument())));
    older.reset();
    auto helperCopy =
        shared::Database::open(backup / "data-helper.db", shared::Database::Access::readWriteCreate).value();
    ASSERT_TRUE(helperCopy->run("CREATE TABLE kept (a)").ok());
    helperCopy.reset();
    for (auto name : {"data-app.db", "data-helper.db"}) fs::rename(backup / name, file(name));

    keepDatabasesAtTheirPaths(context_);

    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    EXPECT_TRUE(databases_.helper.load()->run("SELECT * FROM kept").ok());
    EXPECT_EQ(tablesOf(*databases_.helper.load()).size(), 7u);  // its own and the statistics tables
    EXPECT_NE(console_.str().find("data-app.db was removed or replaced while in use"), std::string::npos);
    EXPECT_EQ(console_.str().find("shared folder"), std::string::npos);

    // Nothing moved since: nothing more is done or said.
    console_.str("");
    const auto app = databases_.app.load();
    keepDatabasesAtTheirPaths(context_);
    EXPECT_EQ(databases_.app.load(), app);
    EXPECT_EQ(console_.str(), "");
}

// Something in the folder's place: no save counts as stored, the failure to open the file again is
// told once, and every change lands once the folder can be made again.
TEST_F(MovedDatabasesTest, WhileTheFileCannotBeMadeAgainNoSavePassesForStoredAndAllLandsOnceItCan) {
    fs::remove_all(folder_);
    std::ofstream(folder_) << "in the way";
    const std::string saveFailed =
        "Error saving your settings: data-app.db was removed or replaced and could not be opened again. The change "
        "is kept until the next save.\n";

    changeTheDocument("gone1.example.com");
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
    EXPECT_NE(console_.str().find("Error opening data-app.db again after it was removed or replaced: "),
              std::string::npos)
        << console_.str();
    EXPECT_TRUE(console_.str().ends_with(saveFailed)) << console_.str();
    EXPECT_NE(documentAtThePath(), currentSettings_.copy());

    // Tried again every second: told once, until the reason changes.
    console_.str("");
    changeTheDocument("gone2.example.com");
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
    keepDatabasesAtTheirPaths(context_);
    tendDatabases(context_);
    EXPECT_EQ(console_.str(), "");

    fs::remove(folder_);
    keepDatabasesAtTheirPaths(context_);
    EXPECT_TRUE(console_.str().ends_with(std::string(kSettingsStoredAgainLine) + "\n")) << console_.str();
    const auto stored = documentAtThePath();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blocks.at("Work").web.back(), "gone2.example.com");
    EXPECT_EQ(stored, currentSettings_.copy());
}

// Something that is no database moved over a statistics file opens like any file: the agent once
// said only that the file was opened again, and never that it could not be read.
TEST_F(MovedDatabasesTest, AStatisticsFileReplacedByOneThatCannotBeReadIsToldOnceAndAgainWhenItCanBe) {
    for (const auto name : {shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        SCOPED_TRACE(name);
        const auto path = file(name);
        const std::string opened = std::string(name) +
                                   " was removed or replaced while in use; it was opened again at " + path.string() +
                                   ".\n";
        const auto moveOver = [&](const std::function<void(const fs::path&)>& make) {
            const auto made = root_.path() / "made";
            make(made);
            fs::rename(made, path);
        };
        console_.str("");
        moveOver([](const fs::path& made) { std::ofstream(made) << std::string(4096, 'x'); });
        keepDatabasesAtTheirPaths(context_);
        EXPECT_EQ(console_.str(), opened + "Error reading " + std::string(name) +
                                      ": file is not a database. Its statistics are not written until it can be "
                                      "read, which is tried every second.\n");

        // Asked every second: told once.
        console_.str("");
        tendDatabases(context_);
        tendDatabases(context_);
        EXPECT_EQ(console_.str(), "");

        moveOver([](const fs::path& made) {
            ASSERT_TRUE(shared::Database::open(made, shared::Database::Access::readWriteCreate)
                            .value()
                            ->run("CREATE TABLE kept (a)")
                            .ok());
        });
        keepDatabasesAtTheirPaths(context_);
        EXPECT_EQ(console_.str(), opened + std::string(name) + " can be read now.\n");
        console_.str("");
        tendDatabases(context_);
        EXPECT_EQ(console_.str(), "");
    }
}

// Something that is no database moved over the settings file once failed every save for good: the
// changes were lost at the stop, and browsers started since had no settings to read. It is moved
// aside and the file made again with the settings held; a damaged database stays the user's.
TEST_F(MovedDatabasesTest, ASettingsFileReplacedByOneThatIsNoDatabaseIsMovedAsideAndMadeAgain) {
    const std::string garbage(4096, 'x');
    const auto made = root_.path() / "made";
    std::ofstream(made) << garbage;
    fs::rename(made, file(shared::kAppDatabaseFile));
    changeTheDocument("kept.example.com");

    keepDatabasesAtTheirPaths(context_);

    const auto aside = file("data-app.db.not-a-database-2026-03-01-130000.1");
    const std::string path = file(shared::kAppDatabaseFile).string();
    EXPECT_EQ(console_.str(), "data-app.db was removed or replaced while in use; it was opened again at " + path +
                                  ".\n"
                                  "data-app.db is no database (file is not a database); it was moved aside to " +
                                  aside.string() +
                                  ", and the settings in use are stored in a new one.\n"
                                  "data-app.db was made again at " +
                                  path + ".\n");
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    std::ifstream kept(aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
    EXPECT_EQ(databases_.app.load()->userVersion(), kSchemaVersion);

    // Twice in one second: a name of its own, and no copy of the unreadable settings is counted.
    console_.str("");
    std::ofstream(made) << garbage;
    fs::rename(made, file(shared::kAppDatabaseFile));
    changeTheDocument("again.example.com");
    ASSERT_TRUE(saveSettings(context_));
    EXPECT_TRUE(fs::exists(file("data-app.db.not-a-database-2026-03-01-130000.2"))) << console_.str();
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());

    // A database whose pages are damaged goes too, under a name of its own, for a later recovery.
    console_.str("");
    {
        std::fstream damaged(file(shared::kAppDatabaseFile), std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(100);
        damaged << std::string(3000, '\xff');
    }
    releaseDatabases(databases_, platform::realFileSystem());
    const std::string damaged = contentsOf(file(shared::kAppDatabaseFile));
    createAndOpenDatabases(context_);
    changeTheDocument("damaged.example.com");
    ASSERT_TRUE(saveSettings(context_));
    const auto damagedAside = file("data-app.db.damaged-2026-03-01-130000.1");
    EXPECT_EQ(console_.str(), "data-app.db is damaged (database disk image is malformed); it was moved aside to " +
                                  damagedAside.string() +
                                  ", and the settings in use are stored in a new one.\n"
                                  "data-app.db was made again at " +
                                  path + ".\n");
    EXPECT_EQ(contentsOf(damagedAside), damaged);
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    EXPECT_EQ(namesStartingWith(kNotADatabasePrefix).size(), 2u);
    EXPECT_EQ(namesStartingWith(kDamagedPrefix).size(), 1u);
    EXPECT_TRUE(namesStartingWith(kUnreadableCopyPrefix).empty());
}

// A settings table made again otherwise before the agent started: the start reads the row as it
// is, and the first look found the table another's, but the save it asked for was skipped, the row
// being noted as read since nobody wrote it: the file was never moved aside. The first tick moves
// it aside and stores the settings in a new one.
TEST_F(MovedDatabasesTest, ATableMadeOtherwiseBeforeTheStartIsMovedAsideAtTheFirstTick) {
    asAnotherProgram(shared::kAppDatabaseFile, "CREATE UNIQUE INDEX one ON settings (value)");
    releaseDatabases(databases_, platform::realFileSystem());
    Databases databases;
    CurrentSettings settings;
    StorageContext context{paths_, platform::realFileSystem(), databases, settings, alerts_, console_, clock_};
    createAndOpenDatabases(context);
    loadSettings(context);
    ASSERT_EQ(settings.copy(), currentSettings_.copy());
    console_.str("");

    tendDatabases(context);

    EXPECT_NE(console_.str().find("data-app.db holds a settings table the agent did not make (it has a unique "
                                  "index); it was moved aside to " +
                                  file(copyNamed(kOtherTablePrefix, 1)).string()),
              std::string::npos)
        << console_.str();
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    releaseDatabases(databases, platform::realFileSystem());
}

// A move of the settings file cut short by a kill or a power loss leaves the old file at its path,
// with a copy's name beside its own and its log files under the copy's, and a new file half made.
// The next start reads the old file as it is, its log put back, and removes the rest; a copy of its
// own stays.
TEST_F(MovedDatabasesTest, WhatAMoveCutShortLeftIsUndoneAtTheNextStart) {
    const auto path = file(shared::kAppDatabaseFile);
    const auto kept = file(copyNamed(kOtherTablePrefix, 1));
    std::ofstream(kept) << "a copy of its own";
    const auto second = file(copyNamed(kOtherTablePrefix, 2));
    fs::create_hard_link(path, second);
    for (const std::string suffix : {"-wal", "-shm"}) fs::rename(path.string() + suffix, second.string() + suffix);
    const auto made = file(std::string(kNewSettingsFilePrefix) + fileStampNow() + ".1");
    for (const std::string suffix : {"", "-journal"}) std::ofstream(made.string() + suffix) << "half made";

    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());

    EXPECT_EQ(contentsOf(kept), "a copy of its own");
    for (const std::string suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(second.string() + suffix)) << suffix;
    EXPECT_EQ(fs::hard_link_count(path), 1u);
    for (const std::string suffix : {"", "-journal"}) EXPECT_FALSE(fs::exists(made.string() + suffix)) << suffix;
}

// The shared folder is every account's: the start removed every name that began as the new file's,
// whatever it was (a user's file, a folder, links, another program's name with a 20-digit number).
// Only regular files of exactly the new file's form, and SQLite's files beside one, go; a removal
// refused is told once and left.
TEST_F(MovedDatabasesTest, OnlyWhatAMoveLeftIsRemovedAtTheNextStartAndARefusalIsToldOnce) {
    const std::string made = std::string(kNewSettingsFilePrefix) + fileStampNow() + ".7";
    const std::vector<std::string> leftovers{made, made + "-wal", made + "-shm", made + "-journal"};
    for (const auto& name : leftovers) std::ofstream(file(name)) << "left by a kill";
    const std::vector<std::string> kept{"data-app.db.new-notes", "data-app.db.new-x.db", "data-app.db.new-",
                                        "data-app.db.new-2026-01-01-000000.12345678901234567890",
                                        "data-app.db.new-2026-01-01-000000.1-wal.txt"};
    for (const auto& name : kept) std::ofstream(file(name)) << "a user's";
    const auto folderNamed = std::string(kNewSettingsFilePrefix) + fileStampNow() + ".8";
    fs::create_directory(file(folderNamed));
    const auto linkNamed = std::string(kNewSettingsFilePrefix) + fileStampNow() + ".9";
    std::ofstream(root_.path() / "target") << "the link's target";
    fs::create_symlink(root_.path() / "target", file(linkNamed));

    platform::FailingFileSystem files(platform::realFileSystem());
    files.fail(platform::FileOperation::removeRegularFile, file(made + "-shm"), "Operation not permitted");
    Databases databases;
    CurrentSettings settings;
    StorageContext context{paths_, files, databases, settings, alerts_, console_, clock_};
    // The start, then a wake.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        console_.str("");
        createAndOpenDatabases(context);
        loadSettings(context);
        EXPECT_EQ(settings.copy(), currentSettings_.copy());
        const std::string told =
            "What a cut move of data-app.db left could not be removed: " + file(made + "-shm").string() +
            ": Operation not permitted.\n";
        EXPECT_EQ(console_.str().find(told) != std::string::npos, opening == 1) << console_.str();
        releaseDatabases(databases, files);
    }
    for (const auto& name : leftovers) EXPECT_EQ(fs::exists(file(name)), name == made + "-shm") << name;
    for (const auto& name : kept) EXPECT_EQ(contentsOf(file(name)), "a user's") << name;
    EXPECT_TRUE(fs::is_directory(file(folderNamed)));
    EXPECT_TRUE(fs::is_symlink(file(linkNamed)));
    EXPECT_EQ(contentsOf(root_.path() / "target"), "the link's target");
}

// Another account moving a file over the settings file again and again once piled up a copy set
// aside for each time. Each kind keeps its newest few, as the unreadable settings' copies do.
TEST_F(MovedDatabasesTest, FilesSetAsideAgainAndAgainKeepOnlyTheNewestOfTheirKind) {
    std::vector<std::string> made;
    for (int time = 0; time < 7; ++time) {
        clock_.advance(1);
        const auto other = root_.path() / "other";
        std::ofstream(other) << std::string(4096, 'x');
        fs::rename(other, file(shared::kAppDatabaseFile));
        keepDatabasesAtTheirPaths(context_);
        made.push_back(copyNamed(kNotADatabasePrefix, time + 1));
    }
    auto kept = namesStartingWith(kNotADatabasePrefix);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, std::vector<std::string>(made.end() - shared::kCopiesKept, made.end())) << console_.str();
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
}

// A copy of the settings file cut short moved over it while the agent held the settings: every save
// failed as "database disk image is malformed" for good, every change was lost at the stop, and
// relays started since had no settings to read. It is moved aside within a tick, without a change,
// and the file made again with the settings held.
TEST_F(MovedDatabasesTest, ACutCopyMovedOverTheSettingsFileIsMovedAsideAndTheFileMadeAgain) {
    const std::string path = file(shared::kAppDatabaseFile).string();
    for (const std::uintmax_t size : {std::uintmax_t{50}, std::uintmax_t{4096}}) {
        SCOPED_TRACE(size);
        const auto cut = root_.path() / "cut";
        fs::copy_file(path, cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, size);
        const std::string cutBytes = contentsOf(cut);
        fs::rename(cut, path);
        console_.str("");

        keepDatabasesAtTheirPaths(context_);

        const auto aside = file(std::string(kDamagedPrefix) + "2026-03-01-130000" + (size == 50 ? ".1" : ".2"));
        EXPECT_EQ(console_.str(),
                  "data-app.db was removed or replaced while in use; it was opened again at " + path +
                      ".\n"
                      "data-app.db is damaged (database disk image is malformed); it was moved aside to " +
                      aside.string() +
                      ", and the settings in use are stored in a new one.\n"
                      "data-app.db was made again at " +
                      path + ".\n");
        EXPECT_EQ(contentsOf(aside), cutBytes);
        EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
        EXPECT_FALSE(currentSettings_.saveFailedSinceStored());
    }
}

// Where the file cannot be moved aside (a folder that cannot be written), the save fails and the
// console says why, once; the file stays at its path as it was, and nothing of the move is left.
// Once it can be moved, the next tick stores the settings held.
TEST_F(MovedDatabasesTest, ASettingsFileThatCannotBeMovedAsideFailsTheSaveSayingWhy) {
    platform::FailingFileSystem files(platform::realFileSystem());
    StorageContext context{paths_, files, databases_, currentSettings_, alerts_, console_, clock_};
    const auto path = file(shared::kAppDatabaseFile);
    struct Case {
        const char* what;
        platform::FileOperation operation;
        fs::path on;
    };
    const Case cases[] = {
        {"its copy's name", platform::FileOperation::linkRegularFile, path},
        {"the new file in its place", platform::FileOperation::replaceWithRegularFile,
         file(std::string(kNewSettingsFilePrefix) + fileStampNow() + ".1")},
    };
    std::size_t copies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files.fail(c.operation, c.on, "Permission denied");
        const auto made = root_.path() / "made";
        std::ofstream(made) << std::string(4096, 'x');
        fs::rename(made, path);
        const auto planted = platform::realFileSystem().identity(path);
        changeTheDocument(std::string(c.what) + ".example.com");
        console_.str("");

        EXPECT_EQ(failureOf(saveSettings(context)), SaveFailure::notWritten);
        tendDatabases(context);
        EXPECT_EQ(console_.str(), "data-app.db was removed or replaced while in use; it was opened again at " +
                                      path.string() +
                                      ".\n"
                                      "Error saving your settings: file is not a database; it could not be moved "
                                      "aside: Permission denied. The change is kept until the next save.\n");
        EXPECT_EQ(platform::realFileSystem().identity(path), planted);
        EXPECT_EQ(fs::hard_link_count(path), 1u);
        EXPECT_EQ(shared::copyNames(platform::realFileSystem(), folder_, kNotADatabasePrefix).size(), copies);
        EXPECT_TRUE(namesStartingWith(kNewSettingsFilePrefix).empty());

        files.clearFailures();
        console_.str("");
        tendDatabases(context);
        EXPECT_NE(console_.str().find("it was moved aside to"), std::string::npos) << console_.str();
        EXPECT_NE(console_.str().find(std::string(kSettingsStoredAgainLine) + "\n"), std::string::npos)
            << console_.str();
        EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
        ++copies;
    }
}

// Another program made the table "settings" again otherwise than the agent makes it, while the agent
// held the settings: its saves went into it and said "saved", while nothing reached the row the
// relays read (a view swallowing every write, a table without its key gathering rows), or failed
// for good (the row id as its key, a STRICT table of another type, a refusing constraint, an index
// on an expression that fails), running whatever the definition held, or took far longer with
// every plain index (each a copy of the row). Such a file is never saved into: it is moved aside and
// made again with the settings held, by a save or by a load. Every form the agent and its earlier
// releases make is saved into as it is.
TEST_F(MovedDatabasesTest, ASettingsTableMadeAgainOtherwiseIsMovedAsideAndTheFileMadeAgain) {
    const std::string renamed = "ALTER TABLE settings RENAME TO old; ";
    const std::string refilled = "; INSERT INTO settings (key, value) SELECT key, value FROM old; DROP TABLE old";
    const std::string emptied = "DELETE FROM settings; ";
    std::string thirtyIndexes;
    for (int index = 0; index < 30; ++index) {
        thirtyIndexes += "CREATE INDEX copy" + std::to_string(index) + " ON settings (value); ";
    }
    struct Case {
        const char* what;
        std::string sql;
        std::string difference;
    };
    const Case cases[] = {
        {"a view swallowing every write",
         renamed + "CREATE VIEW settings AS SELECT key, value FROM old; "
                   "CREATE TRIGGER swallow INSTEAD OF INSERT ON settings BEGIN SELECT 1; END",
         "it is a view"},
        {"a table without its key", renamed + "CREATE TABLE settings (key TEXT, value TEXT)" + refilled,
         "its key is not its primary key"},
        {"a key of both columns",
         renamed + "CREATE TABLE settings (key TEXT, value TEXT, PRIMARY KEY (key, value))" + refilled,
         "its key is not its primary key"},
        {"the value as the key", renamed + "CREATE TABLE settings (key TEXT, value TEXT PRIMARY KEY)" + refilled,
         "its key is not its primary key"},
        {"a column more",
         renamed + "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT, more DEFAULT 1)" + refilled,
         "its columns are not key and value"},
        {"a generated column",
         renamed + "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT, more AS (1))" + refilled,
         "its columns are not key and value"},
        {"a virtual table", "DROP TABLE settings; CREATE VIRTUAL TABLE settings USING fts5(key, value)",
         "it is a virtual or shadow table"},
        {"the row id as the key", "DROP TABLE settings; CREATE TABLE settings (key INTEGER PRIMARY KEY, value TEXT)",
         "its column key is not declared TEXT"},
        {"a STRICT table of numbers",
         "DROP TABLE settings; CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value INT NOT NULL) STRICT",
         "it is STRICT"},
        {"a constraint refusing every value",
         renamed +
             "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL CHECK (0)); DROP TABLE old",
         "it has a CHECK constraint"},
        {"an index on an expression that fails",
         emptied + "CREATE INDEX failing ON settings (abs(-9223372036854775807 - 1 + 0 * length(value)))",
         "it has an index on an expression"},
        {"a partial index", "CREATE INDEX slow ON settings (key) WHERE length(value) > 0", "it has a partial index"},
        {"plain indexes", thirtyIndexes, "it has an index besides its key's"},
        {"a value that takes NULL",
         renamed + "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT)" + refilled,
         "its column value is not declared NOT NULL"},
    };
    const std::string path = file(shared::kAppDatabaseFile).string();
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.advance(1);
        asAnotherProgram(shared::kAppDatabaseFile, c.sql);
        changeTheDocument(std::string(c.what) + ".example");
        console_.str("");

        ASSERT_TRUE(saveSettings(context_));

        const auto aside = file(copyNamed(kOtherTablePrefix, ++made));
        EXPECT_EQ(console_.str(), "data-app.db holds a settings table the agent did not make (" + c.difference +
                                      "); it was moved aside to " + aside.string() +
                                      ", and the settings in use are stored in a new one.\n"
                                      "data-app.db was made again at " +
                                      path + ".\n");
        EXPECT_TRUE(fs::exists(aside));
        EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    }

    // Found by a load (after a wake) in place of the row being read.
    clock_.advance(1);
    asAnotherProgram(shared::kAppDatabaseFile, cases[1].sql + "; INSERT INTO settings VALUES ('settings', 'x')");
    const auto held = currentSettings_.copy();
    console_.str("");
    loadSettings(context_);
    EXPECT_EQ(currentSettings_.copy(), held);
    EXPECT_NE(console_.str().find("moved aside to " + file(copyNamed(kOtherTablePrefix, ++made)).string()),
              std::string::npos)
        << console_.str();
    EXPECT_EQ(documentAtThePath(), held);

    // The agent's own table spelled otherwise, as an earlier release or another account's agent may
    // make it.
    asAnotherProgram(
        shared::kAppDatabaseFile,
        renamed + "create table Settings ([key] text primary key not null, `value` Text not null)" + refilled);
    changeTheDocument("spelled otherwise.example");
    console_.str("");
    ASSERT_TRUE(saveSettings(context_));
    EXPECT_EQ(console_.str(), "");
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    EXPECT_EQ(shared::copyNames(platform::realFileSystem(), folder_, kOtherTablePrefix).size(),
              std::min(std::size(cases) + 1, shared::kCopiesKept));
}

// A settings table made again otherwise while the agent ran was moved aside, but the copy held the
// agent's own table and row: what was planted stood in the log, which stayed behind and went. The
// copy holds what was judged, in the file itself: the move waits while a reader holds pages of the
// log back, and the log goes with the copy all the same.
TEST_F(MovedDatabasesTest, AFileSetAsideHoldsWhatItWasJudgedBy) {
    const std::string planted = "CREATE TABLE settings (key TEXT, value TEXT)";
    const std::string sql = "ALTER TABLE settings RENAME TO old; " + planted +
                            "; INSERT INTO settings SELECT key, value FROM old; DROP TABLE old";
    for (const bool readerHoldsTheLog : {false, true}) {
        SCOPED_TRACE(readerHoldsTheLog ? "a reader holds the log's pages" : "the log copied into the file");
        clock_.advance(1);
        std::shared_ptr<shared::Database> reader;
        if (readerHoldsTheLog) {
            reader = openSeparately(shared::kAppDatabaseFile);
            ASSERT_TRUE(reader->run("BEGIN").ok());
            ASSERT_TRUE(reader->run("SELECT count(*) FROM settings").ok());
        }
        asAnotherProgram(shared::kAppDatabaseFile, sql);
        changeTheDocument(readerHoldsTheLog ? "held.example" : "copied.example");

        if (reader) {
            EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
            EXPECT_NE(console_.str().find("it could not be moved aside: a reader still reads part of its write-ahead "
                                          "log, which must go into it first."),
                      std::string::npos)
                << console_.str();
            EXPECT_EQ(shared::copyNames(platform::realFileSystem(), folder_, kOtherTablePrefix).size(), 1u);
            ASSERT_TRUE(reader->run("COMMIT").ok());
            reader.reset();
            tendDatabases(context_);
        } else {
            ASSERT_TRUE(saveSettings(context_));
        }

        const auto aside = file(copyNamed(kOtherTablePrefix, readerHoldsTheLog ? 2 : 1));
        ASSERT_NE(console_.str().find("it was moved aside to " + aside.string() + ", and"), std::string::npos)
            << console_.str();
        EXPECT_TRUE(fs::exists(shared::logFilePath(aside)));
        const auto alone = root_.path() / "alone.db";
        fs::copy_file(aside, alone, fs::copy_options::overwrite_existing);
        auto copy = shared::Database::open(alone, shared::Database::Access::readWrite);
        ASSERT_TRUE(copy.ok()) << copy.reason();
        EXPECT_EQ(copy.value()->run("SELECT sql FROM sqlite_schema WHERE name = 'settings'").scalar(),
                  shared::SqlValue(planted));
        EXPECT_EQ(copy.value()->run("SELECT count(*) FROM settings").scalar(), shared::SqlValue(std::int64_t{1}));
        EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
        EXPECT_FALSE(currentSettings_.saveFailedSinceStored());
        console_.str("");
    }
}

// The settings held, stored and left alone, while another program took the row away (removed it,
// its table with it, or made the table again holding the row twice): relays started since sent no
// block list until some change was saved. Each tick looks whether the file changed and stores the
// settings again then; never because the row reads otherwise (another account's agent writes the
// same row, with its own document), and never for a file nobody else changed.
TEST_F(MovedDatabasesTest, ARowTakenAwayIsStoredAgainAtTheNextTickAndOneRewrittenIsLeft) {
    const auto storedDocument = [&]() -> std::optional<shared::Settings> {
        const auto value =
            openSeparately(shared::kAppDatabaseFile)->run("SELECT value FROM settings WHERE key = 'settings'").scalar();
        const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
        const auto json = text ? shared::readStoredSettingsValue(*text) : std::nullopt;
        return json ? shared::decodeSettings(*json).value() : std::optional<shared::Settings>();
    };
    const std::string path = file(shared::kAppDatabaseFile).string();
    tendDatabases(context_);
    ASSERT_EQ(console_.str(), "");
    struct Case {
        const char* what;
        std::string sql;
        std::string told;
    };
    const Case cases[] = {
        {"the row removed", "DELETE FROM settings",
         "data-app.db holds no row \"settings\", which another program removed; the settings in use are stored "
         "there again.\n"},
        {"its table removed", "DROP TABLE settings",
         "data-app.db holds no table \"settings\", which another program removed; the settings in use are stored "
         "there again.\n"},
        {"the row held twice",
         "ALTER TABLE settings RENAME TO old; CREATE TABLE settings (key TEXT, value TEXT); INSERT INTO settings "
         "SELECT key, value FROM old; INSERT INTO settings SELECT key, value FROM old; DROP TABLE old",
         "data-app.db holds a settings table the agent did not make (its key is not its primary key); it was moved "
         "aside to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.advance(1);
        asAnotherProgram(shared::kAppDatabaseFile, c.sql);
        console_.str("");

        tendDatabases(context_);

        EXPECT_TRUE(console_.str().starts_with(c.told)) << console_.str();
        EXPECT_EQ(storedDocument(), currentSettings_.copy());
        console_.str("");
        tendDatabases(context_);
        EXPECT_EQ(console_.str(), "");
    }

    // Rewritten with another document: it stays until the agent's next save.
    shared::Settings other;
    other.blocks["Other"] = shared::makeDefaultBlock();
    const auto value =
        shared::encodeStoredSettings(shared::encodeSettings(other).value(), shared::kStoredSettingsShift);
    asAnotherProgram(shared::kAppDatabaseFile, "UPDATE settings SET value = '" + value + "'");
    tendDatabases(context_);
    EXPECT_EQ(storedDocument(), other);
    EXPECT_EQ(console_.str(), "");
}

// A statistics table made again otherwise (here with an index whose expression runs inside every
// write) held the relays' writes, or ran inside them. The agent alone moves such a file aside at the
// next tick, and makes it again as at first start.
TEST_F(MovedDatabasesTest, AStatisticsTableMadeAgainOtherwiseIsMovedAsideAtTheNextTick) {
    tendDatabases(context_);
    asAnotherProgram(shared::kBrowserDatabaseFile, "CREATE INDEX slow ON stats (domain) WHERE length(domain) > 0");
    console_.str("");

    tendDatabases(context_);

    const auto path = file(shared::kBrowserDatabaseFile);
    const auto aside = file(copyNamed(std::string(shared::kBrowserDatabaseFile) + std::string(kOtherTableMark), 1));
    EXPECT_EQ(console_.str(),
              "data-browser.db holds a table the agent did not make (stats: it has a partial index); "
              "it was moved aside to " +
                  aside.string() +
                  ", and a new one is made in its place.\ndata-browser.db was made "
                  "again at " +
                  path.string() + ".\n");
    EXPECT_TRUE(fs::exists(aside));
    const auto browser = databases_.browser.load();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(shared::requireOwnTables(*browser, shared::browserTableDefinitions()));
    EXPECT_EQ(browser->userVersion(), kSchemaVersion);
    EXPECT_EQ(browser->run("SELECT count(*) FROM stats").scalar(), shared::SqlValue(std::int64_t{0}));
}

// Found so by a load (after a wake) while the settings are held: the same, instead of leaving the
// relays a file they cannot read. The same for a file found damaged.
TEST_F(MovedDatabasesTest, ALoadThatFindsTheSettingsFileIsNoDatabaseOrDamagedKeepsTheSettingsHeldAndMakesItAgain) {
    const auto path = file(shared::kAppDatabaseFile);
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string_view prefix;
    };
    const Case cases[] = {
        {"no database", [&] { std::ofstream(path, std::ios::trunc) << std::string(4096, 'x'); }, kNotADatabasePrefix},
        {"cut short", [&] { fs::resize_file(path, 4096); }, kDamagedPrefix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        releaseDatabases(databases_, platform::realFileSystem());
        c.spoil();
        for (const auto* suffix : {"-wal", "-shm"}) fs::remove(fs::path(path) += suffix);
        createAndOpenDatabases(context_);
        const auto held = currentSettings_.copy();
        console_.str("");

        loadSettings(context_);

        EXPECT_EQ(currentSettings_.copy(), held);
        EXPECT_EQ(documentAtThePath(), held);
        EXPECT_NE(
            console_.str().find("it was moved aside to " + file(std::string(c.prefix) + "2026-03-01-130000").string()),
            std::string::npos)
            << console_.str();
        EXPECT_EQ(console_.str().find("Error reading your settings"), std::string::npos) << console_.str();
    }
}

// A file SQLite could open for reading only (its mode, a read-only mount or file system): it was
// read, but stayed so for good, every change and statistic unsaved. The reader stays while the
// file cannot be written (and while someone holds it), and once it can be, the file is opened for
// writing within a look and what is kept in memory saved, with one line each way. Its log files,
// as the read-only open leaves them for an account that is not root, take the file's mode first.
TEST_F(MovedDatabasesTest, AFileOpenedForReadingOnlyIsReadAndOpenedForWritingOnceItCanBeWritten) {
    testing::UnwritableForSqlite files;
    for (const auto& databaseFile : kDatabaseFiles) {
        const std::string name(databaseFile.name);
        SCOPED_TRACE(name);
        const bool settings = databaseFile.name == shared::kAppDatabaseFile;
        auto& handle = databases_.*databaseFile.handle;
        const auto path = file(name);
        const auto writeSomething = [&] {
            return handle.load()->run(settings ? "INSERT OR REPLACE INTO settings VALUES ('other', 'x')"
                                               : "CREATE TABLE IF NOT EXISTS kept (a)");
        };
        // Opened as at the return from sleep.
        releaseDatabases(databases_, platform::realFileSystem());
        files.refuse(path);
        console_.str("");
        createAndOpenDatabases(context_);
        EXPECT_EQ(console_.str(), name +
                                      " was opened for reading only: the file cannot be written. Nothing is stored "
                                      "in it until it can be, which is looked at every second.\n");
        const std::weak_ptr<shared::Database> reader = handle.load();
        ASSERT_TRUE(reader.lock());
        EXPECT_TRUE(reader.lock()->run("SELECT count(*) FROM sqlite_master").ok());
        EXPECT_EQ(writeSomething().reason().code, SQLITE_READONLY);
        if (settings) {
            changeTheDocument("unwritable.example.com");
            EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
        }

        console_.str("");
        tendDatabases(context_);
        tendDatabases(context_);
        EXPECT_EQ(handle.load(), reader.lock());
        EXPECT_EQ(console_.str(), "");

        const auto companions = {shared::logFilePath(path), shared::sharedMemoryFilePath(path)};
        for (const auto& companion : companions) {
            ASSERT_TRUE(fs::exists(companion)) << companion;
            fs::permissions(companion, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            files.refuseByMode(companion);
        }
        files.allow(path);
        auto held = handle.load();
        tendDatabases(context_);
        EXPECT_EQ(handle.load(), held);
        EXPECT_FALSE(handle.awaitsReplacement());
        const std::weak_ptr<shared::Database> old = held;
        held.reset();
        tendDatabases(context_);
        EXPECT_TRUE(old.expired());
        EXPECT_FALSE(handle.load()->openedReadOnly());
        EXPECT_TRUE(writeSomething().ok());
        for (const auto& companion : companions) {
            EXPECT_EQ(fs::status(companion).permissions(), fs::perms::all) << companion;
            files.allow(companion);
        }
        const std::string opened = name + " can be written now; it was opened again at " + path.string() + ".\n";
        if (settings) {
            EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
            EXPECT_EQ(console_.str(), opened + std::string(kSettingsStoredAgainLine) + "\n");
        } else {
            EXPECT_EQ(console_.str(), opened);
        }
    }
}

// The shared folder unwritable as the agent starts after a clean stop (a read-only mount, an
// immutable folder): SQLite could not read the files without a shared memory file it could make,
// and the settings were never loaded. The files are read as on read-only media, said once each; a
// save says why it stored nothing, and nothing is opened again while the folder stays so (an
// immutable folder's files can be written, which must not count). Once the folder takes files
// again, each file is opened as usual within a look, and the settings kept meanwhile are saved.
TEST_F(MovedDatabasesTest, AFolderThatTakesNoNewFileAtTheStartIsReadAndItsFilesOpenedAsUsualOnceItDoes) {
    const auto ways = testing::unwritableFolderWays(root_.path());
    if (ways.empty()) GTEST_SKIP() << "no folder can be made unwritable here";
    releaseDatabases(databases_, platform::realFileSystem());
    for (const auto way : ways) {
        SCOPED_TRACE(testing::wayName(way));
        for (const auto& databaseFile : kDatabaseFiles) {
            const auto path = file(databaseFile.name);
            ASSERT_FALSE(fs::exists(shared::logFilePath(path)) || fs::exists(shared::sharedMemoryFilePath(path)));
        }
        const auto stored = documentAtThePath();
        ASSERT_TRUE(stored);
        Databases databases;
        CurrentSettings settings;
        std::ostringstream console;
        StorageContext context{paths_, platform::realFileSystem(), databases, settings, alerts_, console, clock_};
        testing::UnwritableFolder unwritable(folder_, way);
        ASSERT_TRUE(unwritable.holds());

        EXPECT_EQ(createAndOpenDatabases(context), StepOutcome::done);
        loadSettings(context);
        EXPECT_EQ(settings.copy(), stored);
        std::string opened;
        for (const auto& databaseFile : kDatabaseFiles) {
            opened += std::string(databaseFile.name) +
                      " was opened for reading only, as on read-only media: its folder cannot be written, so no log "
                      "can be made beside it. Nothing is stored in it until the folder can be written, which is "
                      "looked at every second.\n";
        }
        EXPECT_EQ(console.str(), opened);
        ASSERT_TRUE(settings.update([&](shared::Settings& document) {
            document.blocks["Work"].web.push_back(std::string(testing::wayName(way)) + ".example.com");
        }));
        EXPECT_EQ(failureOf(saveSettings(context)), SaveFailure::notWritten);
        EXPECT_EQ(console.str(), opened + std::string(kSettingsSaveErrorPrefix) +
                                     "data-app.db was opened for reading only, as its folder cannot be written. The "
                                     "change is kept until the next save.\n");

        console.str("");
        const std::weak_ptr<shared::Database> app = databases.app.load();
        tendDatabases(context);
        tendDatabases(context);
        EXPECT_EQ(databases.app.load(), app.lock());
        EXPECT_EQ(console.str(), "");

        unwritable.end();
        tendDatabases(context);
        std::string reopened;
        for (const auto& databaseFile : kDatabaseFiles) {
            EXPECT_FALSE((databases.*databaseFile.handle).load()->openedImmutable()) << databaseFile.name;
            reopened += std::string(databaseFile.name) +
                        " can be opened with its log files now; it was opened again at " +
                        file(databaseFile.name).string() + ".\n";
        }
        EXPECT_EQ(console.str(), reopened + std::string(kSettingsStoredAgainLine) + "\n");
        EXPECT_EQ(documentAtThePath(), settings.copy());
        releaseDatabases(databases, platform::realFileSystem());
    }
}

// Connections released on purpose (sleep, a locked screen) are opened by their own step.
TEST_F(MovedDatabasesTest, ReleasedConnectionsStayReleased) {
    fs::remove_all(folder_);
    releaseDatabases(databases_, platform::realFileSystem());
    keepDatabasesAtTheirPaths(context_);
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::noConnection);
}

// Something other than a database in the file's place (a folder, a link, a named pipe): told once,
// with what it is, however often a save tries, and the file is made again and the document stored
// in it once the place is free.
TEST_F(MovedDatabasesTest, SomethingInTheFilesPlaceIsToldOnceAndTheFileMadeAgainOnceItIsGone) {
    const auto path = file(shared::kAppDatabaseFile);
    const auto elsewhere = root_.path() / "elsewhere.db";
    const std::pair<std::string, std::string> kinds[] = {
        {"folder", "a folder is in its place (unable to open database file)"},
        {"link", "a symbolic link is in its place, and links are not followed (unable to open database file)"},
        {"pipe", "a named pipe (FIFO) is in its place (unable to open database file)"},
    };
    for (const auto& [inTheWay, why] : kinds) {
        SCOPED_TRACE(inTheWay);
        for (auto suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(path) += suffix);
        if (inTheWay == "folder") {
            fs::create_directory(path);
        } else if (inTheWay == "link") {
            fs::create_symlink(elsewhere, path);
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        console_.str("");
        changeTheDocument(inTheWay + ".example.com");

        EXPECT_FALSE(saveSettings(context_));
        tendDatabases(context_);
        EXPECT_FALSE(saveSettings(context_));
        tendDatabases(context_);
        const std::string told = console_.str();
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2) << told;
        EXPECT_NE(told.find("Error opening data-app.db again after it was removed or replaced: " + why +
                            ". Nothing is stored in it until it can be.\n"),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find(std::string(kSettingsSaveErrorPrefix) + "the settings database is not open."),
                  std::string::npos)
            << told;

        fs::remove(path);
        tendDatabases(context_);
        EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
        EXPECT_FALSE(fs::exists(elsewhere));
        EXPECT_TRUE(console_.str().ends_with(std::string(kSettingsStoredAgainLine) + "\n")) << console_.str();
    }
}

// The log files removed under the agent, whose own stay open: each file is opened again with new
// ones, which the relays opened since share, once what only the old log holds is in the file. A
// reader still on the old log holds that back; the old connection serves the readers until then,
// but a save meanwhile is held as a failed one is, since a kill would lose what went into the old
// log, and lands once the file is opened again.
TEST_F(MovedDatabasesTest, LogFilesRemovedUnderTheAgentAreMadeAgainOnceTheOldLogIsInTheFile) {
    auto reader = openSeparately(shared::kAppDatabaseFile);
    ASSERT_TRUE(reader->run("BEGIN").ok());
    ASSERT_TRUE(reader->run("SELECT count(*) FROM settings").ok());
    changeTheDocument("held.example.com");
    ASSERT_TRUE(saveSettings(context_));
    // Held weakly: a connection still in use somewhere is not let go of.
    const std::weak_ptr<shared::Database> old = databases_.app.load();
    const std::weak_ptr<shared::Database> oldHelper = databases_.helper.load();
    for (auto name : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        for (auto suffix : {"-wal", "-shm"}) ASSERT_TRUE(fs::remove(file(std::string(name) + suffix)));
    }

    tendDatabases(context_);
    EXPECT_EQ(databases_.app.load(), old.lock());
    EXPECT_TRUE(databases_.app.awaitsReplacement());
    EXPECT_TRUE(oldHelper.expired());
    EXPECT_FALSE(databases_.helper.awaitsReplacement());
    changeTheDocument("meanwhile.example.com");
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::notWritten);
    // What a start after a kill would find: the file alone, its log at the path being gone.
    EXPECT_NE(documentInTheFileAlone(), currentSettings_.copy());

    ASSERT_TRUE(reader->run("COMMIT").ok());
    reader.reset();
    tendDatabases(context_);
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(databases_.app.awaitsReplacement());
    EXPECT_EQ(documentInTheFileAlone(), currentSettings_.copy());
    changeTheDocument("after.example.com");
    ASSERT_TRUE(saveSettings(context_));
    EXPECT_EQ(documentAtThePath(), currentSettings_.copy());
    for (auto name : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        for (auto suffix : {"-wal", "-shm"})
            EXPECT_TRUE(fs::exists(file(std::string(name) + suffix))) << name << suffix;
    }
    const std::string opened = "'s write-ahead log was removed or replaced while in use; the file was opened again at ";
    EXPECT_EQ(console_.str(),
              "data-browser.db" + opened + file("data-browser.db").string() + ".\n" + "data-helper.db" + opened +
                  file("data-helper.db").string() + ".\n" + std::string(kSettingsSaveErrorPrefix) +
                  "data-app.db or its write-ahead log was removed or replaced, and it is opened again once nothing "
                  "reads the old one. The change is kept until the next save.\n" +
                  "data-app.db" + opened + file("data-app.db").string() + ".\n" +
                  std::string(kSettingsStoredAgainLine) + "\n");
}

// Another file moved over one whose log a reader (a relay) still needs: the agent once waited on the
// reader for a second, every save held back meanwhile, then opened the new file beside the old log,
// whose pages it read as the new file's own. It waits for nobody: the old log files are set aside at
// once, under names of their own, so that nobody opens the new file beside them; nothing of that
// log goes into any file, so the new file is opened at once with log files of its own, while the
// reader still reads the old one.
TEST_F(MovedDatabasesTest, AFileMovedOverOneWhoseLogAReaderHoldsIsOpenedAtOnceWithoutThatLog) {
    const auto path = file(shared::kHelperDatabaseFile);
    const auto insert = [&](int stamp) {
        return databases_.helper.load()
            ->run("INSERT INTO statsApp VALUES (" + std::to_string(stamp) + ", 'com.example', 30, 'tester')")
            .ok();
    };
    ASSERT_TRUE(insert(60));
    checkpointDatabases(databases_);
    auto reader = openSeparately(shared::kHelperDatabaseFile);
    ASSERT_TRUE(reader->run("BEGIN").ok());
    ASSERT_TRUE(reader->run("SELECT count(*) FROM statsApp").ok());
    // Pages the reader's snapshot keeps in the log.
    for (int stamp = 120; stamp < 6000; stamp += 60) ASSERT_TRUE(insert(stamp));
    const auto oldLog = shared::logFilesBeside(platform::realFileSystem(), path);
    const auto made = root_.path() / "made.db";
    {
        auto other = shared::Database::open(made, shared::Database::Access::readWriteCreate).value();
        ASSERT_TRUE(other->run("CREATE TABLE kept (a)").ok());
        ASSERT_TRUE(other->run("INSERT INTO kept VALUES ('its own')").ok());
    }
    fs::rename(made, path);
    const std::weak_ptr<shared::Database> old = databases_.helper.load();
    int waits = 0;
    old.lock()->setBusyObserver([&] { ++waits; });

    tendDatabases(context_);
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(databases_.helper.awaitsReplacement());
    EXPECT_EQ(platform::realFileSystem().identity(file(copyNamed("data-helper.db-wal.replaced-file-", 1))), oldLog.log);
    EXPECT_EQ(platform::realFileSystem().identity(file(copyNamed("data-helper.db-shm.replaced-file-", 1))),
              oldLog.sharedMemory);
    const auto opened = databases_.helper.load();
    ASSERT_TRUE(opened);
    EXPECT_NE(shared::logFilesBeside(platform::realFileSystem(), path).log, oldLog.log);
    EXPECT_EQ(opened->run("SELECT a FROM kept").scalar(), shared::SqlValue(std::string("its own")));
    EXPECT_EQ(opened->run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
    EXPECT_EQ(opened->run("SELECT count(*) FROM statsApp").scalar(), shared::SqlValue(std::int64_t{0}));
    // The reader's read is still one state of the old file.
    EXPECT_EQ(reader->run("SELECT count(*) FROM statsApp").scalar(), shared::SqlValue(std::int64_t{1}));
    ASSERT_TRUE(reader->run("COMMIT").ok());
}

// The agent's end copied each log into its file without first asking whether it had been set aside
// as not that file's (as a relay does once another file is put in the place of the one it has
// open, or as a log the file does not read whole with): the file took the log's pages, at the last
// checkpoint and at the close. It takes none of them, whichever kind of copy the log became.
TEST_F(MovedDatabasesTest, TheLastCheckpointCopiesNothingOfALogSetAsideAsNotItsFiles) {
    const auto path = file(shared::kHelperDatabaseFile);
    int made = 0;
    for (const std::string kind : {".replaced-file-", ".mismatched-"}) {
        SCOPED_TRACE(kind);
        createAndOpenDatabases(context_);
        checkpointDatabases(databases_);
        const auto before = queryTheFileAlone(shared::kHelperDatabaseFile, "SELECT count(*) FROM statsApp").scalar();
        // Pages of the log alone.
        for (int minute = 0; minute < 10; ++minute) {
            ASSERT_TRUE(
                databases_.helper.load()
                    ->run("INSERT INTO statsApp VALUES (?, 'com.example', 30, 'tester')", {std::int64_t{++made * 60}})
                    .ok());
        }
        for (const std::string suffix : {"-wal", "-shm"}) {
            fs::rename(path.string() + suffix, file(copyNamed("data-helper.db" + suffix + kind, 1)));
        }

        releaseDatabases(databases_, platform::realFileSystem());

        EXPECT_EQ(queryTheFileAlone(shared::kHelperDatabaseFile, "SELECT count(*) FROM statsApp").scalar(), before);
    }
}

// A connection another thread holds (an engine run, a chart) is never let go of under it, nor seen
// as absent: it stays in place until nobody holds it, whichever way its file or log was replaced,
// and is then replaced in one step.
TEST_F(MovedDatabasesTest, AConnectionHeldElsewhereStaysInPlaceUntilItIsLetGoOf) {
    const std::string stamp = "1772366400";
    ASSERT_TRUE(
        databases_.helper.load()->run("INSERT INTO statsApp VALUES (" + stamp + ", 'com.example', 30, 'tester')").ok());
    struct Case {
        const char* what;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"another file at the path",
         [&] {
             checkpointDatabases(databases_);
             const auto aside = root_.path() / "aside.db";
             fs::copy_file(file(shared::kHelperDatabaseFile), aside, fs::copy_options::overwrite_existing);
             fs::rename(aside, file(shared::kHelperDatabaseFile));
         }},
        {"its log files removed",
         [&] {
             for (auto suffix : {"-wal", "-shm"}) fs::remove(file(std::string(shared::kHelperDatabaseFile) + suffix));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<void> taken;
        std::promise<void> release;
        std::thread engineRun([&] {
            const auto held = databases_.helper.load();
            taken.set_value();
            release.get_future().wait();
        });
        taken.get_future().wait();
        const std::weak_ptr<shared::Database> old = databases_.helper.load();
        const auto use = [&] { return databases_.helper.load()->run("SELECT sum(seconds) FROM statsApp").scalar(); };
        const auto usedBefore = use();
        ASSERT_EQ(usedBefore, shared::SqlValue(30.0));
        c.replace();

        tendDatabases(context_);
        EXPECT_EQ(databases_.helper.load(), old.lock());
        EXPECT_TRUE(databases_.helper.awaitsReplacement());
        // What a run in between reads there is still the connection's.
        EXPECT_EQ(use(), usedBefore);

        release.set_value();
        engineRun.join();
        tendDatabases(context_);
        EXPECT_TRUE(old.expired());
        ASSERT_TRUE(databases_.helper.load());
        EXPECT_FALSE(databases_.helper.load()->fileMoved());
        EXPECT_FALSE(databases_.helper.awaitsReplacement());
    }
}

}  // namespace
}  // namespace stillmoor::storage
