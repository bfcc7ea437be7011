/*
 * Tests the startup step that creates, moves and opens the three shared database files, and the
 * later checks that keep connections at their paths, using real files under a temporary shared
 * folder. createAndOpenDatabases makes the files, moves files of the older layout and stores
 * connections in the three handles. keepDatabasesAtTheirPaths opens what is now possible and
 * reports that change once. createTables, loadSettings and saveSettings must cope with empty
 * handles. Loops reset the folder, the console and the handles between cases, so one case's files
 * and connections do not carry into the next.
 */
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "app/storage/moved_databases.h"
#include "platform/fake/fake_file_system.h"
#include "tests/app/storage/storage_fixture.h"

namespace stillmoor::storage {
namespace {

using namespace std::string_literals;

// Keeps the permission bits plus setuid, setgid and sticky, so the result compares directly with
// an octal value such as 0777.
unsigned modeOf(const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 07777u;
}

std::string journalMode(const std::shared_ptr<shared::Database>& database) {
    auto mode = database->run("PRAGMA journal_mode").scalar();
    return mode ? std::get<std::string>(*mode) : "";
}

using DatabaseFilesTest = StorageTest;

TEST_F(DatabaseFilesTest, FirstStartCreatesThreeSharedFilesInWriteAheadLogMode) {
    createAndOpenDatabases(context_);

    for (auto name : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile, shared::kBrowserDatabaseFile}) {
        // Mode 0777 lets every account on the machine read and write the shared files.
        EXPECT_EQ(modeOf(file(name)), 0777u) << name;
    }
    for (auto* handle : {&databases_.app, &databases_.helper, &databases_.browser}) {
        auto database = handle->load();
        ASSERT_TRUE(database);
        EXPECT_EQ(journalMode(database), "wal");
    }
    EXPECT_EQ(databases_.app.load()->file(), file(shared::kAppDatabaseFile));
    EXPECT_EQ(databases_.browser.load()->file(), file(shared::kBrowserDatabaseFile));
    EXPECT_EQ(console_.str(), "");
}

TEST_F(DatabaseFilesTest, ASecondRunReplacesTheConnectionsAndKeepsExistingFilesAsTheyAre) {
    // The helper file is made beforehand with 0640, to show that an existing file's mode is left
    // as found.
    ASSERT_EQ(platform::realFileSystem().createExclusive(file(shared::kHelperDatabaseFile), 0640),
              platform::CreateResult::created);
    createAndOpenDatabases(context_);
    auto first = databases_.app.load();
    ASSERT_TRUE(first->run("CREATE TABLE kept (a)").ok());

    createAndOpenDatabases(context_);

    auto second = databases_.app.load();
    // A second run opens a new connection object on the same file, and the table made through the
    // first connection is still there.
    EXPECT_NE(first, second);
    EXPECT_TRUE(second->run("SELECT * FROM kept").ok());
    EXPECT_EQ(modeOf(file(shared::kHelperDatabaseFile)), 0640u);
}

TEST_F(DatabaseFilesTest, FilesOfTheOlderLayoutMoveUnlessTheNewNameIsTaken) {
    struct Case {
        std::string_view older;
        std::string_view current;
        bool currentExists;
    };
    // The third case puts a database at the new name first, so the older file must stay where it
    // is and its table must not appear.
    for (const Case c :
         {Case{"dbApp.db", shared::kAppDatabaseFile, false}, Case{"dbBrowser.db", shared::kBrowserDatabaseFile, false},
          Case{"dbApp.db", shared::kAppDatabaseFile, true}}) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        ASSERT_TRUE(openSeparately(c.older)->run("CREATE TABLE older (a)").ok());
        if (c.currentExists) {
            ASSERT_TRUE(openSeparately(c.current)->run("CREATE TABLE newer (a)").ok());
        }

        createAndOpenDatabases(context_);

        // Picks the handle that matches the current name; only the app and browser files have
        // older names in these cases.
        auto opened = std::string(c.current) == std::string(shared::kAppDatabaseFile) ? databases_.app.load()
                                                                                      : databases_.browser.load();
        ASSERT_TRUE(opened) << c.older;
        EXPECT_EQ(opened->run("SELECT * FROM older").ok(), !c.currentExists) << c.older;
        EXPECT_EQ(std::filesystem::exists(file(c.older)), c.currentExists) << c.older;
        // The local copy and all three handles are dropped, so no connection stays open on a file
        // that the next case deletes.
        opened.reset();
        databases_.app.store(nullptr);
        databases_.helper.store(nullptr);
        databases_.browser.store(nullptr);
    }
}

// The folder is every account's: what stands under an older name moves only when it is a regular
// file, and only through the file system's own move, which never replaces a file.
TEST_F(DatabaseFilesTest, OnlyARegularFileUnderAnOlderNameMoves) {
    platform::FailingFileSystem files;
    // This context swaps in a file system whose operations can be made to fail, while the
    // fixture's other members stay shared.
    StorageContext context{paths_, files, databases_, currentSettings_, alerts_, console_, clock_};
    const auto elsewhere = root_.path() / "elsewhere.db";
    // A database outside the shared folder with its own table; if the link to it were followed,
    // that table would show up in the app database.
    ASSERT_TRUE(shared::Database::open(elsewhere, shared::Database::Access::readWriteCreate)
                    .value()
                    ->run("CREATE TABLE planted (a)")
                    .ok());
    struct Case {
        std::string_view what;
        std::function<void()> plant;
        bool moveFails;
    };
    for (const Case& c : {
             Case{"a link to a database", [&] { std::filesystem::create_symlink(elsewhere, file("dbApp.db")); }, false},
             Case{"a dangling link", [&] { std::filesystem::create_symlink(root_.path() / "none", file("dbApp.db")); },
                  false},
             Case{"a file the move refuses",
                  [&] { ASSERT_TRUE(openSeparately("dbApp.db")->run("CREATE TABLE older (a)").ok()); }, true},
         }) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        c.plant();
        files.clearFailures();
        // Failures are cleared for each case, and only the third case makes the rename of the
        // regular file fail.
        if (c.moveFails) files.fail(platform::FileOperation::renameRegularFile, file("dbApp.db"));

        createAndOpenDatabases(context);

        auto app = databases_.app.load();
        ASSERT_TRUE(app);
        // In every case a fresh regular file is made at the current name, the thing at the older
        // name stays, neither the planted table nor the older table is reachable, and nothing is
        // printed.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file(shared::kAppDatabaseFile))));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file("dbApp.db"))));
        EXPECT_FALSE(app->run("SELECT * FROM planted").ok());
        EXPECT_FALSE(app->run("SELECT * FROM older").ok());
        EXPECT_EQ(console_.str(), "");
        app.reset();
        databases_.app.store(nullptr);
        databases_.helper.store(nullptr);
        databases_.browser.store(nullptr);
    }
}

TEST_F(DatabaseFilesTest, MissingSharedFolderLeavesEveryConnectionAbsentAndLaterStepsCope) {
    // The folder itself is deleted, so nothing can be created under it.
    std::filesystem::remove_all(folder_);
    // A connection from before is let go.
    databases_.app.store(
        shared::Database::open(root_.path() / "before.db", shared::Database::Access::readWriteCreate).value());
    // Settings held in memory, which the failed save below must leave untouched.
    currentSettings_.replace(shared::Settings{});

    // Every later step runs against empty handles and is expected only to report, never to
    // recreate the folder.
    createAndOpenDatabases(context_);
    createTables(context_);
    loadSettings(context_);
    resetSettings(context_);
    EXPECT_EQ(failureOf(saveSettings(context_)), SaveFailure::noConnection);

    EXPECT_FALSE(databases_.app.load());
    EXPECT_FALSE(databases_.helper.load());
    EXPECT_FALSE(databases_.browser.load());
    EXPECT_FALSE(std::filesystem::exists(folder_));
    // Only the create step and the save step print; table creation, loading and resetting stay
    // silent without connections.
    EXPECT_EQ(console_.str(), "Error creating database: the shared folder " + folder_.string() +
                                  " is missing (unable to open database file).\n"
                                  "Error saving your settings: the settings database is not open. "
                                  "The change is kept until the next save.\n");
    EXPECT_EQ(currentSettings_.copy(), shared::Settings{});
    EXPECT_TRUE(alerts_.shown.empty());
}

// A root whose name holds a line break printed a console line in two, the second one free to read
// as a line of its own.
TEST_F(DatabaseFilesTest, ARootWhoseNameHoldsALineBreakIsNamedInOneLine) {
    // A root name containing a real newline; the expected text shows it printed as a backslash
    // followed by n.
    const platform::Paths paths(root_.path() / "line\nbreak", "tester");
    StorageContext context{paths, platform::realFileSystem(), databases_, currentSettings_, alerts_, console_, clock_};

    createAndOpenDatabases(context);

    EXPECT_EQ(console_.str(), "Error creating database: the shared folder " + root_.path().string() +
                                  "/line\\nbreak/Library/Application Support/Stillmoor is missing (unable to open "
                                  "database file).\n");
}

// The shared folder is every account's: a link, a folder or a named pipe in a file's place keeps
// that file shut, and it alone. It held the settings back when it stood at a statistics file.
TEST_F(DatabaseFilesTest, SomethingInAFilesPlaceKeepsThatFileAloneShutAndIsToldOnce) {
    struct InTheWay {
        std::string_view what;
        std::function<void(const std::filesystem::path&)> plant;
        std::string_view why;
    };
    const auto planted = root_.path() / "planted.db";
    const InTheWay kinds[] = {
        {"a link", [&](const auto& path) { std::filesystem::create_symlink(planted, path); },
         "a symbolic link is in its place, and links are not followed (unable to open database file)"},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); },
         "a folder is in its place (unable to open database file)"},
        {"a named pipe", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "a named pipe (FIFO) is in its place (unable to open database file)"},
    };
    for (const auto& kind : kinds) {
        // Each kind of obstacle is planted at each file in kDatabaseFiles in turn, with a clean
        // folder and console every time.
        for (const auto& inTheWay : kDatabaseFiles) {
            SCOPED_TRACE(std::string(kind.what) + " at " + std::string(inTheWay.name));
            std::filesystem::remove_all(folder_);
            std::filesystem::create_directories(folder_);
            console_.str("");
            const auto path = file(inTheWay.name);
            kind.plant(path);

            // The outcome tells whether the settings file was lost or only a statistics file.
            const StepOutcome outcome = createAndOpenDatabases(context_);

            const bool settingsFile = inTheWay.name == shared::kAppDatabaseFile;
            EXPECT_EQ(outcome, settingsFile ? StepOutcome::settingsUndone : StepOutcome::statisticsUndone);
            for (const auto& other : kDatabaseFiles) {
                // Through pointers to members, only the blocked file's handle is empty, while
                // every other file still opens.
                EXPECT_EQ(static_cast<bool>((databases_.*other.handle).load()), other.name != inTheWay.name)
                    << other.name;
            }
            EXPECT_EQ(console_.str(), "Error creating database: " + std::string(inTheWay.name) + ": " +
                                          std::string(kind.why) + "." +
                                          std::string(settingsFile ? "" : kStatisticsNotWritten) + "\n");
            // The link's target was never created, which shows the open did not follow the link.
            EXPECT_FALSE(std::filesystem::exists(planted));

            // Tried again (at a wake, and every second): nothing more is said while the reason stays.
            console_.str("");
            (void)createAndOpenDatabases(context_);
            keepDatabasesAtTheirPaths(context_);
            EXPECT_EQ(console_.str(), "");

            // Gone: the file is made and opened at the next look, and never said to be open "again".
            std::filesystem::remove(path);
            // After the obstacle is removed, the next look makes and opens the file and prints one
            // line with its full path.
            keepDatabasesAtTheirPaths(context_);
            EXPECT_TRUE((databases_.*inTheWay.handle).load());
            EXPECT_EQ(console_.str(),
                      std::string(inTheWay.name) + " can be opened now; it is open at " + path.string() + ".\n");
        }
    }
}

// A link or a named pipe at a log file fails the first read, not the open: the settings were told
// unreadable in SQLite's words alone, which named nothing in the way.
TEST_F(DatabaseFilesTest, WhatStandsInTheWayOfALogFileIsNamedWhenTheFileCannotBeRead) {
    const auto planted = root_.path() / "planted";
    const std::pair<std::string_view, std::function<void(const std::filesystem::path&)>> kinds[] = {
        {"a symbolic link is in its place, and links are not followed",
         [&](const auto& path) { std::filesystem::create_symlink(planted, path); }},
        {"a named pipe (FIFO) is in its place", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const auto& [why, plant] : kinds) {
        for (const auto* suffix : {"-wal", "-shm"}) {
            SCOPED_TRACE(std::string(why) + " at " + suffix);
            std::filesystem::remove_all(folder_);
            std::filesystem::create_directories(folder_);
            createAndOpenDatabases(context_);
            createTables(context_);
            // The connections are released so the companion files can be replaced before the
            // databases are reopened.
            releaseDatabases(databases_, platform::realFileSystem());
            for (const std::string_view name : {shared::kAppDatabaseFile, shared::kHelperDatabaseFile}) {
                // path += suffix appends to the file name itself, giving names such as
                // data-app.db-wal rather than a subfolder.
                const auto companion = std::filesystem::path(file(name)) += suffix;
                std::filesystem::remove(companion);
                plant(companion);
            }
            console_.str("");

            (void)createAndOpenDatabases(context_);
            loadSettings(context_);

            const std::string because = ": " + std::string(why) + " (unable to open database file).";
            EXPECT_EQ(console_.str(), "Error reading data-helper.db: data-helper.db"s + suffix + because +
                                          " Its statistics are not written until it can be read, which is tried "
                                          "every second.\n"
                                          "Error reading your settings: data-app.db"s +
                                          suffix + because + " They were left untouched and are not in use.\n");
            // Neither a link nor a pipe caused its target to be created.
            EXPECT_FALSE(std::filesystem::exists(planted));
        }
    }
}

// A statistics file found at start that is no database opens like any file; it is told as one that
// cannot be read, once, and when it can be read.
TEST_F(DatabaseFilesTest, AStatisticsFileThatCannotBeReadAtStartIsToldOnceAndWhenItCanBe) {
    // 4096 bytes of x are not a database, yet the open still succeeds and the handle is kept.
    std::ofstream(file(shared::kBrowserDatabaseFile)) << std::string(4096, 'x');
    createAndOpenDatabases(context_);
    EXPECT_TRUE(databases_.browser.load());
    const std::string told =
        "Error reading data-browser.db: file is not a database. Its statistics are not written until it can be read, "
        "which is tried every second.\n";
    EXPECT_EQ(console_.str(), told);
    (void)createAndOpenDatabases(context_);
    keepDatabasesAtTheirPaths(context_);
    // Repeated attempts leave the console exactly as it was after the first report.
    EXPECT_EQ(console_.str(), told);

    // Written over in place, it is read at the next look.
    std::filesystem::resize_file(file(shared::kBrowserDatabaseFile), 0);
    // Truncated to zero bytes, the file reads as an empty database, which adds the one recovery
    // line.
    keepDatabasesAtTheirPaths(context_);
    EXPECT_EQ(console_.str(), told + "data-browser.db can be read now.\n");
}

}  // namespace
}  // namespace stillmoor::storage
