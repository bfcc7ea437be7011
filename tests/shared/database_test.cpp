/*
 * Tests for the Database wrapper around SQLite: opening with each access mode, running statements
 * with bound values, visiting rows, reading only a first row, reporting failures to an observer,
 * running transactions, and waiting for or interrupting locks. DatabaseTest gives each test its
 * own temporary root and a file path in it, and its open() turns a failed open into a test failure
 * plus a null pointer. UnwritableDatabaseTest and TransactionTest build on it and prepare the file
 * in SetUp. A second connection is made by opening the same path again. Raw sqlite3 handles plant
 * what the wrapper itself would refuse to write, and threads and futures drive the tests that
 * wait.
 */
#include "shared/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/file_system.h"
#include "shared/control_characters.h"
#include "shared/database_log_files.h"
#include "tests/support/first_pause_held.h"
#include "tests/support/named_pipes.h"
#include "tests/support/temp_root.h"
#include "tests/support/unwritable_files.h"

namespace stillmoor::shared {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

class DatabaseTest : public ::testing::Test {
protected:
    // Opens file_ with the given access, creating the file by default. A failed open is recorded
    // with its reason as a non-fatal failure and returns nullptr, so a caller that must go on
    // checks the pointer with ASSERT_TRUE first.
    std::shared_ptr<Database> open(Database::Access access = Database::Access::readWriteCreate) {
        auto opened = Database::open(file_, access);
        EXPECT_TRUE(opened.ok()) << opened.reason();
        return opened ? std::move(opened).value() : nullptr;
    }

    testing::TempRoot root_;
    std::filesystem::path file_ = root_.path() / "stats.db";
};

TEST_F(DatabaseTest, BoundValuesComeBackWithTheirTypes) {
    auto db = open();
    ASSERT_TRUE(db->run("CREATE TABLE t (a, b, c, d, e)").ok());
    // One value of each SqlValue kind: integer, real, text, blob and null. The text holds a quote,
    // double quotes and an embedded NUL, which the s suffix keeps and a C string would cut. The
    // blob holds 0x00 and 0xff, so both text and blobs must be bound with their full length to be
    // found again by c and to come back equal.
    const SqlRow row{std::int64_t{-7}, 2.5, "it's \"quoted\"\0nul"s, SqlBlob{"\x01\x00\xff"s}, std::monostate{}};
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?, ?, ?, ?)", row).ok());

    auto result = db->run("SELECT a, b, c, d, e FROM t WHERE c = ?", {row[2]});
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ(result->at(0), row);
    EXPECT_EQ(db->run("SELECT count(*) FROM t").scalar(), SqlValue(std::int64_t{1}));
    // No row matches, so scalar() is empty rather than a null SqlValue.
    EXPECT_EQ(db->run("SELECT a FROM t WHERE a = 0").scalar(), std::nullopt);
}

TEST_F(DatabaseTest, FailedStatementsReportSqliteErrors) {
    auto db = open();
    ASSERT_TRUE(db->run("CREATE TABLE t (k TEXT PRIMARY KEY NOT NULL)").ok());
    ASSERT_TRUE(db->run("INSERT INTO t VALUES ('a')").ok());

    auto duplicate = db->run("INSERT INTO t VALUES (?)", {"a"s});
    ASSERT_FALSE(duplicate.ok());
    // A duplicate key reports the primary code SQLITE_CONSTRAINT.
    EXPECT_EQ(duplicate.reason().code, SQLITE_CONSTRAINT);
    auto syntax = db->run("SELEKT 1");
    ASSERT_FALSE(syntax.ok());
    EXPECT_EQ(syntax.reason().code, SQLITE_ERROR);
    EXPECT_NE(syntax.reason().message.find("syntax error"), std::string::npos);
    // heldUp is false for a syntax error. Only a lock wait or an interrupt sets it (see the busy
    // and interrupt tests).
    EXPECT_FALSE(syntax.reason().heldUp());
    // A failed statement's scalar() is empty, just as a result with no rows is.
    EXPECT_FALSE(db->run("SELECT * FROM missing").scalar());
    EXPECT_FALSE(db->run("SELECT ?", {"a"s, "b"s}).ok());  // more values than parameters
    // Empty SQL gives no statement, so it succeeds with no value.
    EXPECT_EQ(db->run("").scalar(), std::nullopt);
}

// Every account can write the shared files: SQL another program stored in one never runs in a
// connection's statements, and the schema cannot be written through one. Its own temporary
// triggers, which no other process can make, still run.
TEST_F(DatabaseTest, NoSqlStoredInTheFileRunsInTheConnection) {
    {
        // A raw connection bypasses Database's setup and plants a trigger and a view, as another
        // program could.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other,
                               "CREATE TABLE t (a); CREATE TABLE seen (a); "
                               "CREATE TRIGGER planted AFTER INSERT ON t BEGIN INSERT INTO seen VALUES (NEW.a); END; "
                               "CREATE VIEW v AS SELECT a FROM t",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
    }
    auto db = open();
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)").ok());
    // The planted trigger did not fire, so seen stays empty after the insert.
    EXPECT_EQ(db->run("SELECT count(*) FROM seen").scalar(), SqlValue(std::int64_t{0}));
    const auto viewed = db->run("SELECT a FROM v");
    ASSERT_FALSE(viewed.ok());
    EXPECT_EQ(viewed.reason().message, "access to view \"v\" prohibited");
    EXPECT_EQ(db->run("PRAGMA trusted_schema").scalar(), SqlValue(std::int64_t{0}));
    ASSERT_TRUE(db->run("PRAGMA writable_schema = ON").ok());
    // The schema table cannot be edited even after writable_schema is turned on.
    EXPECT_FALSE(db->run("UPDATE sqlite_master SET sql = sql").ok());

    // A TEMP trigger lives only in this connection and runs where the stored one did not. seen
    // then holds just 2, which shows that row 1 never reached it.
    ASSERT_TRUE(
        db->run("CREATE TEMP TRIGGER own AFTER INSERT ON main.t BEGIN INSERT INTO seen VALUES (NEW.a); END").ok());
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (2)").ok());
    EXPECT_EQ(db->run("SELECT a FROM seen").value(), std::vector<SqlRow>{{std::int64_t{2}}});
}

TEST_F(DatabaseTest, ForEachRowRunsTheStatementForEachBindingSetAndHandsOverRowsInPlace) {
    auto db = open();
    ASSERT_TRUE(db->run("CREATE TABLE t (k, v)").ok());
    const std::vector<SqlValue> rows[] = {
        {"a"s, 1.5}, {"ab"s, "7x"s}, {"b\0c"s, std::monostate{}}, {SqlBlob{"bz"s}, std::int64_t{3}}, {"c"s, 4.0}};
    for (const auto& row : rows) ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?)", row).ok());

    struct Visit {
        std::size_t set;
        std::string key;
        bool blob;
        bool null;
        double real;
        bool operator==(const Visit&) const = default;
    };
    std::vector<Visit> visits;
    // The pattern changes from set to set: each run must use its own.
    const std::vector<std::vector<SqlValue>> sets = {
        {"a%"s, "x"s}, {"B%"s, SqlBlob{"bz"s}}, {"none"s, "none"s}, {"c"s, std::monostate{}}};
    // Traced: set 0 matches "a" and "ab". Set 1 matches the text "b\0c" by LIKE and the blob "bz"
    // by equality. Set 2 matches nothing. In set 3, k = NULL is never true, so only "c" comes from
    // its LIKE. This is why set 2 never appears among the visits.
    EXPECT_TRUE(db->forEachRow("SELECT k, v FROM t WHERE k LIKE ? OR k = ? ORDER BY k", sets,
                               [&](std::size_t set, const SqlColumns& row) {
                                   ASSERT_EQ(row.count(), 2);
                                   // A blob key is told apart from text by isText.
                                   const bool blob = !row.isText(0);
                                   const bool null = std::holds_alternative<std::monostate>(row.value(1));
                                   // text(0) must carry its length, or "b\0c" would stop at the
                                   // NUL. real(1) converts each kind: the text "7x" reads as 7.0,
                                   // null as 0.0, and the integer 3 as 3.0.
                                   visits.push_back({set, std::string(row.text(0)), blob, null, row.real(1)});
                               }));
    // Within set 1 the text key comes before the blob, because SQLite sorts text before blobs.
    const std::vector<Visit> expected = {{0, "a", false, false, 1.5},
                                         {0, "ab", false, false, 7.0},
                                         {1, "b\0c"s, false, true, 0.0},
                                         {1, "bz", true, false, 3.0},
                                         {3, "c", false, false, 4.0}};
    EXPECT_EQ(visits, expected);

    std::int64_t sum = 0;
    // One binding set: 41 + 1 comes back through integer(0) as 42.
    EXPECT_TRUE(db->forEachRow("SELECT ? + 1", std::vector<std::vector<SqlValue>>{{std::int64_t{41}}},
                               [&](std::size_t, const SqlColumns& row) { sum += row.integer(0); }));
    EXPECT_EQ(sum, 42);
}

TEST_F(DatabaseTest, ForEachRowReportsFailuresAfterTheRowsItVisited) {
    auto db = open();
    std::vector<std::int64_t> seen;
    const auto collect = [&](std::size_t, const SqlColumns& row) { seen.push_back(row.integer(0)); };
    // abs of the smallest int64 has no int64 result, so SQLite fails the second set with "integer
    // overflow". This happens after the first set's row, 5, was handed over.
    const std::vector<std::vector<SqlValue>> overflowSecond = {{std::int64_t{-5}},
                                                               {std::numeric_limits<std::int64_t>::min()}};
    EXPECT_FALSE(db->forEachRow("SELECT abs(?)", overflowSecond, collect));
    EXPECT_EQ(seen, std::vector<std::int64_t>{5});
    // A statement that does not prepare, and a set with more values than parameters, both fail
    // before any row. seen keeps its single entry.
    EXPECT_FALSE(db->forEachRow("SELEKT 1", overflowSecond, collect));
    EXPECT_FALSE(db->forEachRow("SELECT ?", std::vector<std::vector<SqlValue>>{{"a"s, "b"s}}, collect));
    // With no binding sets the statement never runs, and that counts as success.
    EXPECT_TRUE(db->forEachRow("SELECT 1", {}, collect));
    EXPECT_EQ(seen.size(), 1u);
    // The connection still runs statements after the failures.
    EXPECT_TRUE(db->run("SELECT 1").ok());
}

// A check's answer runs to a line per finding, each quoting names another program chose: its first
// line is all a caller reads, and the statement ends there, however long the rest would take.
TEST_F(DatabaseTest, FirstRowStepsTheStatementToItsFirstRowAlone) {
    auto db = open();
    // The recursive query never ends on its own. firstRow returns because it stops after one step,
    // and the bound "a" fills the second column.
    EXPECT_EQ(db->firstRow("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x, ? FROM n", {"a"s})
                  .value(),
              (SqlRows{{std::int64_t{1}, "a"s}}));
    // No row gives an empty SqlRows, not a failure.
    EXPECT_EQ(db->firstRow("SELECT 1 WHERE 0").value(), SqlRows{});
    EXPECT_EQ(db->firstRow("SELEKT 1").reason().code, SQLITE_ERROR);
}

// Damage is heard of whichever statement meets it: each failure reaches the observer, the statements
// of a transaction, its commit and a series of rows included.
TEST_F(DatabaseTest, EachFailedStatementIsHandedToTheFailureObserver) {
    auto db = open();
    std::vector<std::string> failures;
    // The observer gets each SqlError's message in the order the failures happen. Successful
    // statements add nothing.
    db->setFailureObserver([&](const SqlError& error) { failures.push_back(error.message); });
    ASSERT_TRUE(db->run("CREATE TABLE t (k PRIMARY KEY) ").ok());
    // The deferred foreign key lets the bad child row pass its INSERT. It fails only at COMMIT, so
    // the fourth message comes from the transaction's commit.
    ASSERT_TRUE(db->run("CREATE TABLE child (k REFERENCES t (k) DEFERRABLE INITIALLY DEFERRED)").ok());
    ASSERT_TRUE(db->run("PRAGMA foreign_keys = ON").ok());
    EXPECT_FALSE(db->run("INSERT INTO t VALUES (1), (1)").ok());
    EXPECT_FALSE(db->firstRow("SELECT * FROM missing").ok());
    // The same overflow as in the test above, met inside forEachRow.
    EXPECT_FALSE(db->forEachRow("SELECT abs(?)",
                                std::vector<std::vector<SqlValue>>{{std::numeric_limits<std::int64_t>::min()}},
                                [](std::size_t, const SqlColumns&) {}));
    EXPECT_FALSE(
        db->transaction([](Database::Transaction& step) { return step.run("INSERT INTO child VALUES (2)").status(); }));
    EXPECT_EQ(failures, (std::vector<std::string>{"UNIQUE constraint failed: t.k", "no such table: missing",
                                                  "integer overflow", "FOREIGN KEY constraint failed"}));
}

TEST_F(DatabaseTest, OpenFailsWithoutFolderOrThroughALinkAndReadOnlyCannotWrite) {
    auto missing = Database::open(root_.path() / "no-folder" / "x.db", Database::Access::readWriteCreate);
    EXPECT_FALSE(missing.ok());
    // A missing folder fails the open even with create access, and the reason is never empty.
    EXPECT_FALSE(missing.reason().empty());

    auto db = open();
    ASSERT_TRUE(db->run("CREATE TABLE t (a)").ok());
    std::filesystem::create_symlink(file_, root_.path() / "link.db");
    // A symbolic link to a valid database is refused, even with create access.
    EXPECT_FALSE(Database::open(root_.path() / "link.db", Database::Access::readWriteCreate).ok());

    auto reader = open(Database::Access::readOnly);
    EXPECT_TRUE(reader->run("SELECT * FROM t").ok());
    // A connection opened read-only on purpose reads, but each write fails with SQLITE_READONLY.
    EXPECT_EQ(reader->run("INSERT INTO t VALUES (1)").reason().code, SQLITE_READONLY);
}

// SQLite's words quote what a file holds, which any account can name as it likes: a name holding a
// line break and a terminal's escape printed a line of its own on the console and cleared the
// screen, and a long one filled it. They come with every control character written out, in one
// line's length.
TEST_F(DatabaseTest, SqlitesWordsOnAFileComeInOneLineOfBoundedLength) {
    // The name holds a line break, a terminal escape and 5000 'y's, so it is longer than any shown
    // text.
    const std::string name = "x\nYour settings are saved again.\x1b[2J" + std::string(5000, 'y');
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
        sqlite3_stmt* planted = nullptr;
        ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (a); PRAGMA writable_schema = ON", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The planted schema row uses the name for both name and tbl_name and has an incomplete
        // CREATE TABLE. The next schema load therefore fails with SQLite's "malformed database
        // schema" message, which quotes the name.
        ASSERT_EQ(sqlite3_prepare_v2(other, "INSERT INTO sqlite_master VALUES ('table', ?1, ?1, 0, 'CREATE TABLE (')",
                                     -1, &planted, nullptr),
                  SQLITE_OK);
        // SQLITE_STATIC is used because name outlives the step.
        sqlite3_bind_text(planted, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(planted), SQLITE_DONE);
        sqlite3_finalize(planted);
        sqlite3_close(other);
    }
    auto db = open();
    const auto read = db->run("SELECT count(*) FROM sqlite_master");
    ASSERT_FALSE(read.ok());
    const std::string& message = read.reason().message;
    // The line break and ESC come back written out as \n and \x1b, so the message stays on one
    // line.
    EXPECT_TRUE(message.starts_with("malformed database schema (x\\nYour settings are saved again.\\x1b[2Jyyy"))
        << message;
    EXPECT_TRUE(message.ends_with("yyy...")) << message;
    // The message is cut to exactly kLongestShownText characters, the last three of them "...".
    EXPECT_EQ(message.size(), kLongestShownText);
}

// A root beginning with "//" (the same folder as "/" to the system) once made the address of an
// open as on read-only media "file://x/...", whose "x" SQLite took for a host and refused.
TEST_F(DatabaseTest, AFileUnderAPathBeginningWithTwoSlashesOpensAsOnReadOnlyMedia) {
    {
        auto db = open();
        ASSERT_TRUE(db->run("CREATE TABLE t (a)").ok());
        ASSERT_TRUE(db->run("INSERT INTO t VALUES ('stored')").ok());
    }
    // Prefixing "/" to the absolute path gives one that begins with two slashes.
    const std::filesystem::path doubled = "/" + file_.string();
    // The third argument asks for the open as on read-only media.
    auto opened = Database::open(doubled, Database::Access::readOnly, Database::Opening::immutable);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    EXPECT_EQ(opened.value()->run("SELECT a FROM t").scalar(), SqlValue("stored"s));
}

// A named pipe put in a database's place once held a relay for good in its read-only open, which
// waits for a writer; opened for writing, SQLite took the pipe for the file. Whatever the access, the
// open or its first statement fails at once, and a pipe in a log file's place holds nothing either.
TEST_F(DatabaseTest, NoFileOfAConnectionIsWaitedOnAndANamedPipeIsNeverTakenForOne) {
    const Database::Access accesses[] = {Database::Access::readOnly, Database::Access::readWrite,
                                         Database::Access::readWriteCreate};
    const auto pipe = root_.path() / "pipe.db";
    // A named pipe stands at a database path, and each access mode is tried on it.
    testing::makeNamedPipe(pipe);
    for (const auto access : accesses) {
        SCOPED_TRACE(static_cast<int>(access));
        testing::runWithoutWaitingOn({pipe}, [&] {
            const auto opened = Database::open(pipe, access);
            EXPECT_FALSE(opened.ok());
            // Every access mode gives SQLite's plain open failure text.
            EXPECT_EQ(opened.reason(), "unable to open database file");
        });
    }

    auto writer = open();
    // The file is put in write-ahead-log mode so that it needs its -wal and -shm files.
    ASSERT_TRUE(writer->enableWriteAheadLog());
    ASSERT_TRUE(writer->run("CREATE TABLE t (a)").ok());
    writer.reset();
    for (const char* suffix : {"-wal", "-shm"}) {
        const auto companion = std::filesystem::path(file_) += suffix;
        std::filesystem::remove(companion);
        // Each log file's path now holds a named pipe instead.
        testing::makeNamedPipe(companion);
    }
    for (const auto access : accesses) {
        SCOPED_TRACE(static_cast<int>(access));
        testing::runWithoutWaitingOn({std::filesystem::path(file_) += "-wal", std::filesystem::path(file_) += "-shm"},
                                     [&] {
                                         const auto opened = Database::open(file_, access);
                                         ASSERT_TRUE(opened.ok()) << opened.reason();
                                         // Here the open itself succeeds, and the first read,
                                         // which needs the log files, fails.
                                         EXPECT_FALSE(opened.value()->run("SELECT * FROM t").ok());
                                     });
    }
}

TEST_F(DatabaseTest, WriteAheadLogAndUserVersion) {
    auto db = open();
    EXPECT_TRUE(db->enableWriteAheadLog());
    // enableWriteAheadLog leaves the journal mode as "wal".
    EXPECT_EQ(db->run("PRAGMA journal_mode").scalar(), SqlValue("wal"s));
    // A new file's user version is 0.
    EXPECT_EQ(db->userVersion(), 0);
    ASSERT_TRUE(db->setUserVersion(4));
    // A second connection reads back the 4, so the value reached the file.
    EXPECT_EQ(open()->userVersion(), 4);
}

// A connection keeps the file it opened: one that was unlinked, renamed or replaced at its path
// (its folder removed, say) still takes writes in write-ahead-log mode, which then reach nobody.
TEST_F(DatabaseTest, AFileRemovedOrReplacedUnderTheConnectionIsToldAsMoved) {
    const auto folder = root_.path() / "shared";
    const auto file = folder / "data.db";
    const auto elsewhere = root_.path() / "elsewhere.db";
    struct Case {
        const char* what;
        std::function<void()> change;
        bool moved;
    };
    const Case cases[] = {
        {"left alone", [] {}, false},
        {"written by another connection",
         [&] {
             auto other = Database::open(file, Database::Access::readWrite).value();
             // Another connection writing to the same file does not count as a move.
             ASSERT_TRUE(other->run("INSERT INTO t VALUES (2)").ok());
         },
         false},
        {"unlinked", [&] { std::filesystem::remove(file); }, true},
        {"its folder removed", [&] { std::filesystem::remove_all(folder); }, true},
        {"renamed", [&] { std::filesystem::rename(file, elsewhere); }, true},
        {"replaced by a copy",
         [&] {
             std::filesystem::copy_file(file, elsewhere, std::filesystem::copy_options::overwrite_existing);
             // The copy renamed over the path is a different file at the same path with the same
             // content, and it still counts as moved.
             std::filesystem::rename(elsewhere, file);
         },
         true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh folder, so an earlier case's removal or rename does not
        // carry over.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        auto db = Database::open(file, Database::Access::readWriteCreate).value();
        ASSERT_TRUE(db->enableWriteAheadLog());
        ASSERT_TRUE(db->run("CREATE TABLE t (a)").ok());
        auto reader = Database::open(file, Database::Access::readOnly).value();
        // A read-only connection notices a move too.
        EXPECT_EQ(reader->access(), Database::Access::readOnly);

        c.change();

        EXPECT_EQ(db->fileMoved(), c.moved) << c.what;
        EXPECT_EQ(reader->fileMoved(), c.moved) << c.what;
        EXPECT_TRUE(db->run("INSERT INTO t VALUES (1)").ok()) << c.what;
    }

    // Outside write-ahead-log mode SQLite itself refuses the write, and says why.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Without enableWriteAheadLog the file stays in SQLite's rollback-journal mode.
    auto journal = Database::open(file, Database::Access::readWriteCreate).value();
    ASSERT_TRUE(journal->run("CREATE TABLE t (a)").ok());
    std::filesystem::remove_all(folder);
    const auto refused = journal->run("INSERT INTO t VALUES (1)");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason().code, SQLITE_READONLY);
    // The refused write is marked fileMoved, while a syntax error (next line) is not.
    EXPECT_TRUE(refused.reason().fileMoved());
    EXPECT_FALSE(journal->run("SELEKT 1").reason().fileMoved());
    // Opened for reading and writing only, a file that is not there is not made.
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(Database::open(file, Database::Access::readWrite).ok());
    // A readWrite open never creates a missing file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A file that cannot be written as it is opened (its mode, a read-only mount) SQLite opens for
// reading only, without a word: the connection says so, reads, refuses every write, and tells when
// the file can be written again. One opened for reading on purpose never counts as such.
class UnwritableDatabaseTest : public DatabaseTest {
protected:
    // Leaves a file in write-ahead-log mode with one row. The writer closes when SetUp returns.
    void SetUp() override {
        auto writer = open();
        ASSERT_TRUE(writer->enableWriteAheadLog());
        ASSERT_TRUE(writer->run("CREATE TABLE t (a)").ok());
        ASSERT_TRUE(writer->run("INSERT INTO t VALUES (1)").ok());
    }

    // Opens the file that cannot be written, then `allow`s it to be.
    void openUntilWritable(const std::function<void()>& allow) {
        std::vector<std::shared_ptr<Database>> writers;
        // Both writing access modes must fall back to reading only.
        for (const auto access : {Database::Access::readWrite, Database::Access::readWriteCreate}) {
            auto writer = open(access);
            ASSERT_TRUE(writer);
            EXPECT_TRUE(writer->openedReadOnly());
            EXPECT_FALSE(writer->writableAgain());
            EXPECT_EQ(writer->run("SELECT a FROM t").scalar(), SqlValue(std::int64_t{1}));
            EXPECT_EQ(writer->run("INSERT INTO t VALUES (2)").reason().code, SQLITE_READONLY);
            writers.push_back(std::move(writer));
        }
        auto reader = open(Database::Access::readOnly);
        // An open for reading on purpose is never reported as openedReadOnly.
        EXPECT_FALSE(reader->openedReadOnly());
        EXPECT_FALSE(Database::canBeWritten(file_));

        allow();
        EXPECT_TRUE(Database::canBeWritten(file_));
        // Once the file can be written, every connection that asked to write reports
        // writableAgain. The reader, which never asked, does not.
        for (const auto& writer : writers) EXPECT_TRUE(writer->writableAgain());
        EXPECT_FALSE(reader->writableAgain());
        writers.clear();
        reader.reset();
        // With every connection closed, log files this process cannot write take the file's mode
        // again, as the log files test shows. Only after that is a new writer opened, and it
        // writes normally.
        restoreLogFileModes(platform::realFileSystem(), file_);
        auto again = open(Database::Access::readWrite);
        EXPECT_FALSE(again->openedReadOnly());
        EXPECT_FALSE(again->writableAgain());
        EXPECT_TRUE(again->run("INSERT INTO t VALUES (2)").ok());
    }
};

TEST_F(UnwritableDatabaseTest, AFileSqlitesOpenCannotWriteIsReadOnlyUntilItCanBeWritten) {
    testing::UnwritableForSqlite files;
    files.refuse(file_);
    openUntilWritable([&] { files.allow(file_); });
}

TEST_F(UnwritableDatabaseTest, AFileThisAccountCannotWriteIsReadOnlyUntilItCanBeWritten) {
    testing::UnwritableFile unwritable(file_);
    // Skipped where UnwritableFile cannot take effect for this account.
    if (!unwritable.holds()) GTEST_SKIP() << "no file can be made unwritable for this account here";
    openUntilWritable([&] { unwritable.end(); });
}

// A locked or damaged file must never pass for a new one, whose version is 0.
TEST_F(DatabaseTest, AVersionThatCannotBeReadIsAbsent) {
    auto db = open();
    ASSERT_TRUE(db->setUserVersion(4));
    auto holder = open();
    ASSERT_TRUE(holder->run("BEGIN EXCLUSIVE").ok());
    // The holder takes the exclusive lock and leaves version 5 uncommitted.
    ASSERT_TRUE(holder->run("PRAGMA user_version = 5").ok());
    // The busy observer interrupts at the first wait, so the read fails at once rather than after
    // kBusyTimeout.
    db->setBusyObserver([&] { db->interrupt(); });
    // Neither 0 nor 5 comes back: the version is absent.
    EXPECT_EQ(db->userVersion(), std::nullopt);
    ASSERT_TRUE(holder->run("ROLLBACK").ok());
    // After the rollback the committed 4 reads again.
    EXPECT_EQ(db->userVersion(), 4);

    std::filesystem::path damaged = root_.path() / "damaged.db";
    {
        std::ofstream out(damaged);
        // 4096 bytes of 'x' with no SQLite header. The open succeeds and only the read of the
        // version fails.
        out << std::string(4096, 'x');
    }
    auto opened = Database::open(damaged, Database::Access::readWriteCreate);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    EXPECT_EQ(opened.value()->userVersion(), std::nullopt);
}

TEST_F(DatabaseTest, InsertWaitsForAnotherConnectionsWriteAndThenSucceeds) {
    auto writer = open();
    ASSERT_TRUE(writer->enableWriteAheadLog());
    ASSERT_TRUE(writer->run("CREATE TABLE statsApp (date REAL, file TEXT, seconds REAL, user TEXT)").ok());
    auto holder = open();
    ASSERT_TRUE(holder->run("BEGIN IMMEDIATE").ok());
    // The holder keeps the write lock with one uncommitted row.
    ASSERT_TRUE(holder->run("INSERT INTO statsApp VALUES (60, 'held', 5, 'anna')").ok());

    testing::FirstPauseHeld blocked;
    blocked.attachTo(*writer);
    std::thread committer([&] {
        // The committer waits until the writer is blocked on the lock, then commits and lets the
        // writer go on.
        EXPECT_TRUE(blocked.waitUntilWaiting());
        EXPECT_TRUE(holder->run("COMMIT").ok());
        blocked.release();
    });
    auto insert = writer->run("INSERT INTO statsApp VALUES (?, ?, ?, ?)", {60.0, "com.example.mail"s, 5.0, "anna"s});
    committer.join();

    EXPECT_TRUE(insert.ok()) << insert.reason().message;
    // The count of 2 is the holder's committed row plus the writer's own.
    EXPECT_EQ(writer->run("SELECT count(*) FROM statsApp").scalar(), SqlValue(std::int64_t{2}));
}

TEST_F(DatabaseTest, WaitForALockGivesUpAfterTheBusyTimeout) {
    auto writer = open();
    ASSERT_TRUE(writer->run("CREATE TABLE t (a)").ok());
    auto holder = open();
    ASSERT_TRUE(holder->run("BEGIN EXCLUSIVE").ok());

    const auto started = std::chrono::steady_clock::now();
    auto insert = writer->run("INSERT INTO t VALUES (1)");
    const auto waited = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(insert.ok());
    // With no busy observer the write waits out the whole busy timeout. It then fails with
    // SQLITE_BUSY, marked heldUp.
    EXPECT_EQ(insert.reason().code, SQLITE_BUSY);
    EXPECT_TRUE(insert.reason().heldUp());
    EXPECT_GE(waited, Database::kBusyTimeout);
}

TEST_F(DatabaseTest, InterruptEndsARunningStatement) {
    auto db = open();
    auto running = std::async(std::launch::async, [&] {
        // The recursive count never ends on its own.
        return db->run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
    });
    // An interrupt before the statement starts does nothing, so keep asking until it ends.
    while (running.wait_for(0ms) != std::future_status::ready) {
        db->interrupt();
        std::this_thread::yield();
    }
    auto result = running.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.reason().code, SQLITE_INTERRUPT);
    EXPECT_TRUE(result.reason().heldUp());
    // The interrupt does not outlast the statement it ended.
    EXPECT_TRUE(db->run("SELECT 1").ok());
}

TEST_F(DatabaseTest, InterruptEndsAWaitForALock) {
    auto writer = open();
    ASSERT_TRUE(writer->run("CREATE TABLE t (a)").ok());
    auto holder = open();
    ASSERT_TRUE(holder->run("BEGIN EXCLUSIVE").ok());
    testing::FirstPauseHeld blocked;
    blocked.attachTo(*writer);

    auto inserting = std::async(std::launch::async, [&] { return writer->run("INSERT INTO t VALUES (1)"); });
    ASSERT_TRUE(blocked.waitUntilWaiting());
    // The interrupt lands while the writer is paused on the lock. The insert then fails without
    // pausing again.
    writer->interrupt();
    blocked.release();
    auto result = inserting.get();

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(blocked.pauses(), 1);  // a wait that went on would have paused again
}

class TransactionTest : public DatabaseTest {
protected:
    void SetUp() override {
        db_ = open();
        ASSERT_TRUE(db_->run("CREATE TABLE t (a)").ok());
    }
    // Reads the row count and expects the COUNT to succeed.
    std::int64_t rows() { return std::get<std::int64_t>(*db_->run("SELECT COUNT(*) FROM t").scalar()); }

    std::shared_ptr<Database> db_;
};

TEST_F(TransactionTest, AllOfTheWorkIsStoredOrNoneOfIt) {
    struct Case {
        const char* what;
        std::function<SqlStatus(Database::Transaction&)> last;
        std::int64_t rowsAfter;
    };
    const Case cases[] = {
        {"done", [](Database::Transaction&) { return SqlStatus{}; }, 2},
        {"a failing statement",
         [](Database::Transaction& t) { return t.run("INSERT INTO missing VALUES (1)").status(); }, 0},
        {"a failure of the work's own",
         [](Database::Transaction&) {
             // A failure the work returns itself, with code 0, rolls back both rows just as an SQL
             // failure does.
             return SqlStatus{Failed{SqlError{0, "no"}}};
         },
         0},
        {"a failure the work let pass",
         [](Database::Transaction& t) {
             (void)t.run("INSERT INTO missing VALUES (1)");  // dropped on purpose: the rest stands
             return SqlStatus{};
         },
         2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(db_->run("DELETE FROM t").ok());
        const auto outcome = db_->transaction([&](Database::Transaction& t) {
            EXPECT_TRUE(t.run("INSERT INTO t VALUES (1)").ok());
            // The same thread's statement through the connection itself is part of the work.
            EXPECT_TRUE(db_->run("INSERT INTO t VALUES (2)").ok());
            return c.last(t);
        });
        // Only the cases that keep both rows report success.
        EXPECT_EQ(outcome.ok(), c.rowsAfter == 2) << c.what;
        EXPECT_EQ(rows(), c.rowsAfter) << c.what;
        // The connection is out of the transaction whatever became of it.
        EXPECT_TRUE(db_->run("BEGIN").ok()) << c.what;
        ASSERT_TRUE(db_->run("ROLLBACK").ok());
    }
}

TEST_F(TransactionTest, AnExceptionRollsBackAndPassesOnAndANestedTransactionIsRefused) {
    EXPECT_THROW((void)db_->transaction([&](Database::Transaction& t) -> SqlStatus {
        EXPECT_TRUE(t.run("INSERT INTO t VALUES (1)").ok());
        throw std::runtime_error("out");
    }),
                 std::runtime_error);
    // The exception still rolls back the inserted row before it passes on.
    EXPECT_EQ(rows(), 0);

    const auto outer = db_->transaction([&](Database::Transaction& t) {
        EXPECT_TRUE(t.run("INSERT INTO t VALUES (1)").ok());
        // A transaction started inside another on the same connection is refused. The outer one
        // returns that refusal and so rolls back row 1.
        const auto inner = db_->transaction([](Database::Transaction&) { return SqlStatus{}; });
        EXPECT_FALSE(inner.ok());
        return inner;
    });
    EXPECT_FALSE(outer.ok());
    EXPECT_EQ(rows(), 0);
}

TEST_F(TransactionTest, AnotherThreadsStatementWaitsForTheEndAndIsNotPartOfIt) {
    std::future<SqlResult> counted;
    const auto outcome = db_->transaction([&](Database::Transaction& t) {
        EXPECT_TRUE(t.run("INSERT INTO t VALUES (1)").ok());
        // This statement runs on another thread over the same connection and waits for the
        // transaction to end.
        counted = std::async(std::launch::async, [&] { return db_->run("SELECT COUNT(*) FROM t"); });
        // Were it let in, it would see the row and end now; held out, it ends after the rollback.
        EXPECT_EQ(counted.wait_for(100ms), std::future_status::timeout);
        return SqlStatus{Failed{SqlError{0, "changed its mind"}}};
    });
    EXPECT_FALSE(outcome.ok());
    // It counts 0, the table as it is after the rollback.
    EXPECT_EQ(counted.get().scalar(), SqlValue(std::int64_t{0}));
}

TEST_F(TransactionTest, AWriteLockHeldElsewhereEndsItBeforeTheWorkAndAnInterruptEndsTheRest) {
    auto holder = open();
    ASSERT_TRUE(holder->run("BEGIN IMMEDIATE").ok());
    // The busy observer interrupts at the first wait, so the blocked start fails at once.
    db_->setBusyObserver([&] { db_->interrupt(); });
    bool worked = false;
    EXPECT_FALSE(db_->transaction([&](Database::Transaction&) {
        worked = true;
        return SqlStatus{};
    }));
    // The write lock could not be taken, so the work never ran.
    EXPECT_FALSE(worked);
    ASSERT_TRUE(holder->run("ROLLBACK").ok());

    const auto outcome = db_->transaction([&](Database::Transaction& t) {
        EXPECT_TRUE(t.run("INSERT INTO t VALUES (1)").ok());
        db_->interrupt();
        // The interrupt fails the next statement of the work.
        EXPECT_FALSE(t.run("INSERT INTO t VALUES (2)").ok());
        return SqlStatus{};
    });
    EXPECT_FALSE(outcome.ok());  // the commit is interrupted too
    EXPECT_EQ(rows(), 0);
    // A later statement runs, so no interrupt is left pending.
    EXPECT_TRUE(db_->run("INSERT INTO t VALUES (3)").ok());
}

}  // namespace
}  // namespace stillmoor::shared
