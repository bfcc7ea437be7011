#include "app/storage/statistics_check.h"

#include <sqlite3.h>

#include <functional>
#include <thread>

#include "app/storage/migrations.h"
#include "app/storage/moved_databases.h"
#include "platform/fake/fake_user_defaults.h"
#include "tests/app/storage/storage_fixture.h"
#include "tests/support/faulty_files.h"
#include "tests/support/planted_files.h"
#include "tests/support/poll.h"

namespace stillmoor::storage {
namespace {

namespace fs = std::filesystem;

// The agent as a start leaves it, 20 minutes of use recorded in each statistics file, one a minute.
class StatisticsCheckTest : public StorageTest {
protected:
    void SetUp() override {
        openAndCreateTables();
        migrateDatabases(context_, defaults_, clock_);
        for (int minute = 1; minute <= 20; ++minute) {
            ASSERT_TRUE(
                databases_.browser.load()
                    ->run("INSERT INTO stats VALUES (?, 'site.example', 60, 'tester')", {std::int64_t{60 * minute}})
                    .ok());
            ASSERT_TRUE(
                databases_.helper.load()
                    ->run("INSERT INTO statsApp VALUES (?, 'editor', 60, 'tester')", {std::int64_t{60 * minute}})
                    .ok());
        }
        console_.str("");
    }

    // The agent ends, another program does `spoil`, and the agent starts again.
    void restartAfter(const std::function<void()>& spoil) {
        releaseDatabases(databases_, platform::realFileSystem());
        spoil();
        openAndCreateTables();
    }

    // The look at the log beside a statistics file left unopened for it, then the reopening that
    // opens it.
    void lookAndOpen() {
        checkStatisticsFiles(context_);
        reopenMovedDatabases(context_);
    }

    shared::Database& connection(std::string_view name) {
        return *(name == shared::kBrowserDatabaseFile ? databases_.browser : databases_.helper).load();
    }

    // The copies of `name` set aside as damaged.
    std::vector<fs::path> damagedCopies(std::string_view name) const {
        std::vector<fs::path> copies;
        const std::string prefix = std::string(name) + std::string(kDamagedMark);
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const auto file = entry.path().filename().string();
            if (file.starts_with(prefix) && !file.ends_with("-wal") && !file.ends_with("-shm"))
                copies.push_back(entry.path());
        }
        return copies;
    }

    platform::FakeUserDefaults defaults_;
};

// After kills during moves of copies of a statistics file, the file took another copy's log, with
// which it reads whole page by page, and a row missing from its covering index: sums read through
// the index came short (allowances under-counted), and an update or a delete of that row failed as
// damage, for good. Each table is read whole in the background and an index out of step rebuilt:
// once the file was opened beside a log the agent did not note, or as soon as one of its statements
// meets such an index. A lock held elsewhere puts the rebuild off to a later call.
TEST_F(StatisticsCheckTest, AnIndexOutOfStepWithItsRowsIsRebuiltAndItsSumsComeRight) {
    struct Case {
        const char* what;
        std::string_view file;
        std::string table;
        std::string index;
        std::string column;  // the second of the key
        bool beforeItsLog;
    };
    for (const auto& c : {
             Case{"opened beside a log no connection noted", shared::kBrowserDatabaseFile, "stats", "statsCovering",
                  "domain", true},
             Case{"a statement meets it", shared::kHelperDatabaseFile, "statsApp", "statsAppCovering", "file", false},
         }) {
        SCOPED_TRACE(c.what);
        const auto path = file(c.file);
        const std::string key = c.file == shared::kBrowserDatabaseFile ? "site.example" : "editor";
        restartAfter([&] {
            ASSERT_TRUE(testing::insertMissingFromIndex(
                path, c.index, "INSERT INTO " + c.table + " VALUES (1260, '" + key + "', 60, 'tester')"));
            if (c.beforeItsLog) {
                ASSERT_TRUE(testing::leaveInTheLog(path, "INSERT INTO statsBlocked VALUES (1, 'logged.example', 'x')"));
            }
        });
        if (c.beforeItsLog) {
            EXPECT_FALSE(databases_.browser.load());
            EXPECT_NE(console_.str().find("data-browser.db is opened once it has been read with the write-ahead log "
                                          "beside it, which no connection noted;"),
                      std::string::npos)
                << console_.str();
            lookAndOpen();
            EXPECT_EQ(console_.str().find("does not read whole"), std::string::npos) << console_.str();
            console_.str("");
        }
        auto& database = connection(c.file);
        const std::string sum = "SELECT SUM(seconds) FROM " + c.table + " INDEXED BY " + c.index + " WHERE date >= 0";
        EXPECT_EQ(database.run(sum).scalar(), shared::SqlValue(1200.0));
        const std::string update =
            "UPDATE " + c.table + " SET seconds = 61 WHERE date = 1260 AND " + c.column + " = '" + key + "'";
        if (!c.beforeItsLog) {
            const auto met = database.run(update);
            ASSERT_FALSE(met.ok());
            EXPECT_TRUE(met.reason().indexOutOfStep()) << met.reason().message;
        }
        {
            auto writer = openSeparately(c.file);
            ASSERT_TRUE(writer->run("BEGIN IMMEDIATE").ok());
            checkStatisticsFiles(context_);
            ASSERT_TRUE(writer->run("ROLLBACK").ok());
        }
        EXPECT_EQ(console_.str(), "");
        checkStatisticsFiles(context_);

        EXPECT_EQ(console_.str(), std::string(c.file) + " had an index out of step with the rows of its table " +
                                      c.table + " (row 21 missing from index " + c.index +
                                      "); the table's indexes were rebuilt.\n");
        EXPECT_EQ(database.run("PRAGMA integrity_check").scalar(), shared::SqlValue(std::string("ok")));
        EXPECT_EQ(database.run(sum).scalar(), shared::SqlValue(1260.0));
        EXPECT_TRUE(database.run(update).ok());
        EXPECT_TRUE(damagedCopies(c.file).empty());
        console_.str("");
        checkStatisticsFiles(context_);
        EXPECT_EQ(console_.str(), "");
    }
}

// Damage a rebuild of the indexes does not mend (a NULL where the table takes none, left by a kill
// beside another copy's log, which is set aside as the file does not read whole with it): the file
// is moved aside as damaged, kept, and made again as at first start.
TEST_F(StatisticsCheckTest, ADamagedFileIsMovedAsideAndMadeAgain) {
    const auto path = file(shared::kBrowserDatabaseFile);
    const auto takesNull = [&](bool nullable) {
        const std::string notNull = R"("seconds" REAL NOT NULL,)";
        const std::string plain = R"("seconds" REAL,)";
        asAnotherProgram(shared::kBrowserDatabaseFile,
                         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, '" +
                             (nullable ? notNull : plain) + "', '" + (nullable ? plain : notNull) +
                             "') WHERE name = 'stats'");
    };
    restartAfter([&] {
        takesNull(true);
        asAnotherProgram(shared::kBrowserDatabaseFile, "INSERT INTO stats VALUES (1260, 'site.example', NULL, 'x')");
        takesNull(false);
        ASSERT_TRUE(testing::leaveInTheLog(path, "INSERT INTO statsBlocked VALUES (1, 'logged.example', 'x')"));
    });
    lookAndOpen();
    ASSERT_NE(console_.str().find("data-browser.db does not read whole with the write-ahead log beside it (NULL "
                                  "value in stats.seconds)"),
              std::string::npos)
        << console_.str();
    console_.str("");

    checkStatisticsFiles(context_);

    const auto copies = damagedCopies(shared::kBrowserDatabaseFile);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(console_.str(), "data-browser.db is damaged (NULL value in stats.seconds); it was moved aside to " +
                                  copies.front().string() + ", and a new one is made in its place.\n");
    EXPECT_EQ(shared::Database::open(copies.front(), shared::Database::Access::readOnly)
                  .value()
                  ->run("SELECT count(*) FROM stats")
                  .scalar(),
              shared::SqlValue(std::int64_t{21}));
    console_.str("");
    reopenMovedDatabases(context_);
    EXPECT_EQ(console_.str(), "data-browser.db was made again at " + path.string() + ".\n");
    auto& browser = connection(shared::kBrowserDatabaseFile);
    EXPECT_TRUE(shared::requireOwnTables(browser, shared::browserTableDefinitions()));
    EXPECT_EQ(browser.run("SELECT count(*) FROM stats").scalar(), shared::SqlValue(std::int64_t{0}));
    EXPECT_EQ(connection(shared::kHelperDatabaseFile).run("SELECT count(*) FROM statsApp").scalar(),
              shared::SqlValue(std::int64_t{20}));
}

// A full disk made the rebuild of an index fail, and the file (whole by SQLite's own quick check)
// was moved aside as damaged, the user's statistics replaced by an empty file. Only damage counts
// as damage: a check the system fails (a full disk, an I/O error) keeps the file as it is, is told
// once, and runs again a minute later; the same for the look at a log before the file is opened,
// which leaves the file unopened and the log where it is meanwhile.
TEST_F(StatisticsCheckTest, ACheckTheSystemFailsKeepsTheFileAndRunsAgainAMinuteLater) {
    const auto path = file(shared::kBrowserDatabaseFile);
    enum class Fault { fullDisk, failingReads, failingOpens };
    struct Case {
        const char* what;
        Fault fault;
        bool beforeItsLog;  // the look at the log fails, else the check of the tables
        std::string told;
    };
    std::int64_t rows = 20;
    for (const auto& c : {
             Case{"the rebuild of an index on a full disk", Fault::fullDisk, false,
                  "data-browser.db could not be checked (database or disk is full); it is kept as it is, and "
                  "checked again in a minute.\n"},
             Case{"the look at the log on a failing disk", Fault::failingReads, true,
                  "data-browser.db could not be read with the write-ahead log beside it (disk I/O error); it stays "
                  "unopened, its statistics kept, and is read again in a minute.\n"},
             Case{"the checker's own connection, which cannot open the file", Fault::failingOpens, false,
                  "data-browser.db could not be checked (unable to open database file); it is kept as it is, and "
                  "checked again in a minute.\n"},
         }) {
        SCOPED_TRACE(c.what);
        const std::string date = std::to_string(60 * (++rows));
        restartAfter([&] {
            ASSERT_TRUE(testing::insertMissingFromIndex(
                path, "statsCovering", "INSERT INTO stats VALUES (" + date + ", 'site.example', 60, 'tester')"));
            ASSERT_TRUE(
                testing::leaveInTheLog(path, "INSERT INTO statsBlocked VALUES (" + date + ", 'logged.example', 'x')"));
        });
        if (!c.beforeItsLog) lookAndOpen();
        console_.str("");
        {
            testing::FaultyFiles faults;
            switch (c.fault) {
                case Fault::fullDisk:
                    faults.failWrites("data-browser.db-wal", SQLITE_FULL);
                    break;
                case Fault::failingReads:
                    faults.failReads("data-browser.db", SQLITE_IOERR_READ);
                    break;
                case Fault::failingOpens:
                    faults.failOpens("data-browser.db", SQLITE_CANTOPEN);
                    break;
            }
            for (const double after : {0.0, 0.0, 30.0, 31.0}) {
                clock_.advance(after);
                checkStatisticsFiles(context_);
                reopenMovedDatabases(context_);
                // Told at the first call alone; the second and the third are within the minute, the
                // fourth fails again for the same reason.
                EXPECT_EQ(console_.str(), c.told);
            }
        }
        EXPECT_TRUE(damagedCopies(shared::kBrowserDatabaseFile).empty());
        EXPECT_EQ(databases_.browser.load() != nullptr, !c.beforeItsLog);
        EXPECT_TRUE(fs::exists(shared::logFilePath(path)));
        console_.str("");
        clock_.advance(60);
        lookAndOpen();
        checkStatisticsFiles(context_);
        EXPECT_NE(console_.str().find("data-browser.db had an index out of step with the rows of its table stats "
                                      "(row " +
                                      std::to_string(rows) +
                                      " missing from index statsCovering); the table's indexes were rebuilt."),
                  std::string::npos)
            << console_.str();
        EXPECT_EQ(connection(shared::kBrowserDatabaseFile).run("SELECT count(*) FROM stats").scalar(),
                  shared::SqlValue(rows));
        EXPECT_EQ(connection(shared::kBrowserDatabaseFile)
                      .run("SELECT count(*) FROM statsBlocked WHERE date = ?", {shared::SqlValue(60 * rows)})
                      .scalar(),
                  shared::SqlValue(std::int64_t{1}));
    }
}

// SIGTERM while a large statistics file was checked ended the agent seconds later: its end waited
// for the check. The end interrupts it, table by table or page by page, and lets no later one begin;
// what was due stays due, and the file keeps a log for the next start to check again.
TEST_F(StatisticsCheckTest, TheAgentsEndInterruptsACheckWhichRunsAgainAtTheNextStart) {
    const auto path = file(shared::kBrowserDatabaseFile);
    struct Case {
        const char* what;
        bool beforeItsLog;  // the look at the log, else the check of the tables
    };
    for (const auto& c : {Case{"the look at the log", true}, Case{"the check of the tables", false}}) {
        SCOPED_TRACE(c.what);
        Databases databases;
        StorageContext context{paths_, platform::realFileSystem(), databases, currentSettings_, alerts_, console_,
                               clock_};
        releaseDatabases(databases_, platform::realFileSystem());
        // Pages enough for a check to take a while.
        asAnotherProgram(shared::kBrowserDatabaseFile,
                         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                         "INSERT OR IGNORE INTO stats SELECT 100000 + x, printf('%0200d.example', x), 1, 'u' FROM n");
        const auto pages = fs::file_size(path) / 4096;
        ASSERT_GT(pages, 100u);
        ASSERT_TRUE(testing::leaveInTheLog(path, "INSERT INTO statsBlocked VALUES (1, 'logged.example', 'x')"));
        createAndOpenDatabases(context);
        if (!c.beforeItsLog) {
            checkStatisticsFiles(context);
            reopenMovedDatabases(context);
            ASSERT_TRUE(databases.browser.load());
        }
        testing::FaultyFiles faults;
        std::thread stopping;
        faults.atRead("data-browser.db", 5, [&] {
            stopping = std::thread([&] { stopStatisticsChecks(databases); });
            EXPECT_TRUE(testing::pollUntil([&] { return databases.checkStopper.stopped(); }));
        });
        checkStatisticsFiles(context);
        stopping.join();
        EXPECT_LT(static_cast<std::size_t>(faults.reads("data-browser.db")), pages / 2);
        checkStatisticsFiles(context);
        EXPECT_LT(static_cast<std::size_t>(faults.reads("data-browser.db")), pages / 2);
        EXPECT_TRUE(c.beforeItsLog ? databases.browserChecks.logDue.load() : databases.browserChecks.tablesDue.load());
        releaseDatabases(databases, platform::realFileSystem());
        EXPECT_TRUE(shared::logMayHoldPages(platform::realFileSystem(), path));

        // The next start.
        Databases next;
        StorageContext started{paths_, platform::realFileSystem(), next, currentSettings_, alerts_, console_, clock_};
        console_.str("");
        createAndOpenDatabases(started);
        EXPECT_FALSE(next.browser.load());
        checkStatisticsFiles(started);
        reopenMovedDatabases(started);
        checkStatisticsFiles(started);
        EXPECT_FALSE(next.browserChecks.logDue.load());
        EXPECT_FALSE(next.browserChecks.tablesDue.load());
        ASSERT_TRUE(next.browser.load());
        EXPECT_EQ(next.browser.load()->run("SELECT count(*) FROM statsBlocked").scalar(),
                  shared::SqlValue(std::int64_t{1}));
        releaseDatabases(next, platform::realFileSystem());
        ASSERT_TRUE(shared::Database::open(path, shared::Database::Access::readWrite)
                        .value()
                        ->run("DELETE FROM statsBlocked")
                        .ok());
        openAndCreateTables();
    }
}

}  // namespace
}  // namespace stillmoor::storage
