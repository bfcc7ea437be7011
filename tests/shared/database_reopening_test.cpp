#include "shared/database_reopening.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "tests/support/faulty_files.h"
#include "tests/support/planted_files.h"
#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"

namespace stillmoor::shared {
namespace {

namespace fs = std::filesystem;

// A file in write-ahead-log mode left by a clean stop, no log beside it, in a folder whose name holds
// what a URI would read otherwise.
class DatabaseReopeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_);
        auto writer = Database::open(file_, Database::Access::readWriteCreate).value();
        ASSERT_TRUE(writer->enableWriteAheadLog());
        ASSERT_TRUE(writer->run("CREATE TABLE t (a)").ok());
        ASSERT_TRUE(writer->run("INSERT INTO t VALUES ('stored')").ok());
        writer.reset();
        ASSERT_FALSE(fs::exists(logFilePath(file_)));
        ASSERT_FALSE(fs::exists(sharedMemoryFilePath(file_)));
    }

    std::shared_ptr<Database> open() {
        auto opened = openDatabase(files_, file_, Database::Access::readWrite, now_, console_);
        EXPECT_TRUE(opened.ok()) << opened.reason();
        return opened ? std::move(opened).value() : nullptr;
    }

    testing::TempRoot root_;
    fs::path folder_ = root_.path() / "a #1?b=%41 c";
    fs::path file_ = folder_ / "data.db";
    platform::FileSystem& files_ = platform::realFileSystem();
    Date now_ = Date::fromSecondsSince1970(1772366400);
    std::ostringstream console_;
};

// SQLite cannot read such a file without a shared memory file it can make: opened as on read-only
// media, it reads and refuses every write, and is due to be opened as usual only once its folder
// takes files again. An immutable folder leaves the file itself writable, which must not count.
TEST_F(DatabaseReopeningTest, AFileWhoseFolderTakesNoNewFileIsReadAsOnReadOnlyMediaUntilItDoes) {
    const auto ways = testing::unwritableFolderWays(root_.path());
    if (ways.empty()) GTEST_SKIP() << "no folder can be made unwritable here";
    for (const auto way : ways) {
        SCOPED_TRACE(testing::wayName(way));
        testing::UnwritableFolder unwritable(folder_, way);
        ASSERT_TRUE(unwritable.holds());
        EXPECT_EQ(openingFor(files_, file_), Database::Opening::immutable);
        // What the usual open finds.
        auto usual = Database::open(file_, Database::Access::readWrite).value();
        EXPECT_FALSE(usual->run("SELECT a FROM t").ok());
        usual.reset();

        auto reader = open();
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->openedImmutable());
        EXPECT_FALSE(reader->openedReadOnly());
        EXPECT_FALSE(reader->writableAgain());
        EXPECT_EQ(reader->run("SELECT a FROM t").scalar(), SqlValue(std::string("stored")));
        EXPECT_EQ(reader->run("INSERT INTO t VALUES ('lost')").reason().code, SQLITE_READONLY);
        const DatabaseLogFiles noted = noteLogFiles(files_, *reader);
        EXPECT_EQ(reopenReason(files_, file_, reader.get(), noted), ReopenReason::none);

        unwritable.end();
        EXPECT_EQ(openingFor(files_, file_), Database::Opening::usual);
        EXPECT_EQ(reopenReason(files_, file_, reader.get(), noted), ReopenReason::openableAsUsual);
        reader.reset();
        auto writer = open();
        EXPECT_FALSE(writer->openedImmutable());
        EXPECT_TRUE(writer->run("INSERT INTO t VALUES ('written')").ok());
        ASSERT_TRUE(writer->run("DELETE FROM t WHERE a = 'written'").ok());
    }
}

// A log beside the file may hold newer pages than the file, which an open as on read-only media
// would pass over: the file is opened as usual then, as without the folder's look.
TEST_F(DatabaseReopeningTest, AFileWithALogBesideItIsOpenedAsUsualInAFolderThatTakesNoNewFile) {
    const auto ways = testing::unwritableFolderWays(root_.path());
    if (ways.empty()) GTEST_SKIP() << "no folder can be made unwritable here";
    for (const auto* companion : {"-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        const auto path = fs::path(file_) += companion;
        std::ofstream{path};
        testing::UnwritableFolder unwritable(folder_, ways.front());
        ASSERT_TRUE(unwritable.holds());
        EXPECT_EQ(openingFor(files_, file_), Database::Opening::usual);
        unwritable.end();
        fs::remove(path);
    }
}

// Another process may set the log files aside between a connection's first read and its look at
// what it opened: with nothing at the paths, it was taken for one whose files were in order, held the
// set-aside log for good, and its close would copy that log into the file. It is opened again, and
// copies nothing.
TEST_F(DatabaseReopeningTest, LogFilesSetAsideWhileAConnectionOpensThemAreNeitherKeptNorCopied) {
    auto connection = open();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->run("INSERT INTO t VALUES ('logged')").ok());
    for (const auto& path : {logFilePath(file_), sharedMemoryFilePath(file_)}) {
        fs::rename(path, fs::path(path) += ".replaced-file-2026-03-01-130000.1");
    }
    const DatabaseLogFiles noted = noteLogFiles(files_, *connection);
    EXPECT_EQ(reopenReason(files_, file_, connection.get(), noted), ReopenReason::logFiles);
    EXPECT_TRUE(readyToOpenAgain(files_, file_, ReopenReason::logFiles, connection.get(), noted));
    connection.reset();
    EXPECT_EQ(open()->run("SELECT count(*) FROM t WHERE a = 'logged'").scalar(), SqlValue(std::int64_t{0}));
}

// A file beside a log no connection noted (after a kill) is read with it first. Of the settings
// file only its own table is read, each index against its rows, as far as the first finding: the
// whole file's check, which kept every line of its answer, took the agent to gigabytes beside an
// index with a long name, and to half a minute beside a large table another program put there.
// Only damage counts as not whole: a look that failed otherwise (a value longer than a statistics
// row, an I/O error) set the log aside as not the file's, and the settings saved in it were lost.
TEST_F(DatabaseReopeningTest, ALogIsSetAsideOnlyWhereTheFileIsFoundDamagedWithIt) {
    const std::string longText(1536 * 1024, 'x');
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> plant;
        std::string index;  // from which the row `insert` adds is missing
        std::string insert;
        int readFault;      // SQLite's error for the look's reads, or 0
        std::string words;  // why the log is set aside; empty when it is kept
        std::string told;   // what the console says otherwise
    };
    const Case cases[] = {
        {"another table with an index out of step",
         "data-app.db",
         {"CREATE TABLE other (a)", R"(CREATE INDEX "otherA" ON "other" ("a"))"},
         "otherA",
         "INSERT INTO other VALUES (1)",
         0,
         "",
         ""},
        {"an index of the settings table out of step",
         "data-app.db",
         {R"(CREATE INDEX "planted" ON "settings" ("value"))"},
         "planted",
         "INSERT INTO settings VALUES ('k', 'v')",
         0,
         "row 2 missing from index planted",
         ""},
        {"an index named as the finding of a page that could not be read",
         "data-app.db",
         {R"(CREATE INDEX "Page 3: unable to get the page. error code=5" ON "settings" ("value"))"},
         "Page 3: unable to get the page. error code=5",
         "INSERT INTO settings VALUES ('k', 'v')",
         0,
         "row 2 missing from index Page 3: unable to get the page. error code=5",
         ""},
        {"the settings file on a failing disk",
         "data-app.db",
         {R"(CREATE INDEX "planted" ON "settings" ("value"))"},
         "",
         "",
         SQLITE_IOERR_READ,
         "",
         "data-app.db could not be read to tell whether the write-ahead log beside it is its own (disk I/O error); "
         "it is opened with that log.\n"},
        {"a statistics file's definition longer than its kind holds",
         "data-browser.db",
         {"CREATE TABLE other (a CHECK (a != '" + longText + "'))"},
         "",
         "",
         0,
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = root_.path() / std::to_string(&c - cases);
        fs::create_directories(folder);
        const auto file = folder / c.name;
        {
            auto writer = Database::open(file, Database::Access::readWriteCreate).value();
            ASSERT_TRUE(writer->enableWriteAheadLog());
            ASSERT_TRUE(writer->run("CREATE TABLE settings (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)").ok());
            ASSERT_TRUE(writer->run("INSERT INTO settings VALUES ('settings', 'stored')").ok());
            for (const auto& sql : c.plant) ASSERT_TRUE(writer->run(sql).ok());
        }
        if (!c.index.empty()) {
            ASSERT_TRUE(testing::insertMissingFromIndex(file, c.index, c.insert));
        }
        ASSERT_TRUE(testing::leaveInTheLog(file, "UPDATE settings SET value = 'logged' WHERE key = 'settings'"));
        const auto log = files_.identity(logFilePath(file));
        console_.str("");

        std::shared_ptr<Database> opened;
        if (c.name == "data-app.db") {
            std::optional<testing::FaultyFiles> faults;
            if (c.readFault) faults.emplace().failReads(c.name, c.readFault, true);
            auto open = openDatabase(files_, file, Database::Access::readWrite, now_, console_);
            ASSERT_TRUE(open.ok()) << open.reason();
            opened = std::move(open).value();
        } else {
            CheckStopper stopper;
            const auto look = lookAtLog(files_, file, now_, console_, stopper);
            EXPECT_EQ(look.answer.verdict, CheckVerdict::unknown);
            EXPECT_EQ(look.answer.words, "string or blob too big");
            EXPECT_FALSE(look.answer.heldUp);
            EXPECT_FALSE(look.settled);
        }
        if (c.words.empty()) {
            EXPECT_EQ(console_.str(), c.told);
            EXPECT_EQ(files_.identity(logFilePath(file)), log);
            if (opened) {
                EXPECT_EQ(opened->run("SELECT value FROM settings WHERE key = 'settings'").scalar(),
                          SqlValue(std::string("logged")));
            }
        } else {
            EXPECT_TRUE(console_.str().starts_with(c.name +
                                                   " does not read whole with the write-ahead log beside it (" +
                                                   c.words + "); the log was moved aside to "))
                << console_.str();
            EXPECT_FALSE(files_.exists(logFilePath(file)));
        }
    }
}

// A relay opens a statistics file beside a log that holds pages only once a connection holds that
// log (the agent's, once its look settled it) or the look set it aside: it never reads the whole
// file itself, and never with a log none holds. The agent's look holds the file alone meanwhile,
// sharing no index of the log, so that no relay takes the log for one in use.
TEST_F(DatabaseReopeningTest, ARelayWaitsForTheAgentsLookAtALogNoConnectionHolds) {
    const auto file = folder_ / "data-browser.db";
    fs::copy_file(file_, file);
    EXPECT_FALSE(logAwaitsLook(files_, file));
    ASSERT_TRUE(testing::leaveInTheLog(file, "INSERT INTO t VALUES ('logged')"));
    EXPECT_TRUE(logAwaitsLook(files_, file));
    const auto refused = openDatabase(files_, file, Database::Access::readWrite, now_, console_);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), kLogAwaitsTheAgentsLook);
    EXPECT_TRUE(openDatabase(files_, file, Database::Access::readOnly, now_, console_).ok());

    CheckStopper stopper;
    testing::FaultyFiles faults;
    std::optional<bool> awaitedDuringTheLook;
    faults.atRead("data-browser.db", 2, [&] { awaitedDuringTheLook = logAwaitsLook(files_, file); });
    const auto look = lookAtLog(files_, file, now_, console_, stopper);
    EXPECT_EQ(look.answer.verdict, CheckVerdict::whole);
    EXPECT_EQ(look.settled, files_.identity(logFilePath(file)));
    EXPECT_EQ(awaitedDuringTheLook, true);
    EXPECT_EQ(console_.str(), "");

    // The agent opens it with the log its look settled, and holds it.
    auto agent = openDatabase(files_, file, Database::Access::readWrite, now_, console_, StatisticsLog::settled);
    ASSERT_TRUE(agent.ok()) << agent.reason();
    EXPECT_EQ(agent.value()->run("SELECT count(*) FROM t").scalar(), SqlValue(std::int64_t{2}));
    EXPECT_FALSE(logAwaitsLook(files_, file));
}

}  // namespace
}  // namespace stillmoor::shared
