#include "app/storage/statistics_check.h"

#include <functional>

#include "app/storage/migrations.h"
#include "app/storage/moved_databases.h"
#include "platform/fake/fake_user_defaults.h"
#include "tests/app/storage/storage_fixture.h"
#include "tests/support/planted_files.h"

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

}  // namespace
}  // namespace stillmoor::storage
