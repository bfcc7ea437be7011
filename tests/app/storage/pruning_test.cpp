/*
 * Tests that pruning deletes statistics rows dated before a cutoff 180 days back, and only in
 * database files larger than a byte threshold. SetUp gives every helper and browser statistics
 * table two old rows and three recent ones, and the helpers check afterwards which tables still
 * hold old rows. The cases cover the threshold boundary, a missing file, a failing delete and a
 * missing connection.
 */
#include "app/storage/pruning.h"

#include "app/storage/migrations.h"
#include "platform/fake/fake_clock.h"
#include "tests/app/storage/storage_fixture.h"

namespace stillmoor::storage {
namespace {

// 2024-03-10 15:30 in Berlin (GMT+1): its minute stamp is 1710084600, the cutoff 180 days before.
constexpr double kNow = 1710081000;
// kMinuteStamp minus 180 days: 1710084600 − 180 × 86400 = 1694532600.
constexpr double kCutoff = 1694532600;
constexpr double kMinuteStamp = 1710084600;
constexpr double kDay = 86400;

const std::vector<std::string> kHelperTables{"statsApp",         "statsAppStrict", "statsBlocked",
                                             "statsBlockedTime", "statsTitle",     "statsTitleStrict"};
const std::vector<std::string> kBrowserTables{"stats", "statsBlocked", "statsStrict", "statsTitle", "statsTitleStrict"};

// The dates that pruning must remove and those it must keep, in every table.
const std::vector<double> kOld{kCutoff - 1, kMinuteStamp - 181 * kDay};
const std::vector<double> kRecent{kCutoff, kMinuteStamp - 179 * kDay, kMinuteStamp};

class PruningTest : public StorageTest {
protected:
    void SetUp() override {
        openAndCreateTables();
        // fill below needs the browser statistics tables, which this migration from version 0
        // provides.
        migrateBrowserDatabase(context_, 0);
        for (const auto& table : kHelperTables) fill(helper_, table);
        for (const auto& table : kBrowserTables) fill(browser_, table);
    }

    void fill(const std::shared_ptr<shared::Database>& database, const std::string& table) {
        const std::size_t columns = database->run("SELECT * FROM pragma_table_info(?)", {table})->size();
        for (double date : kOld) insert(*database, table, columns, date, "old");
        for (double date : kRecent) insert(*database, table, columns, date, "recent");
    }
    static void insert(shared::Database& database, const std::string& table, std::size_t columns, double date,
                       const std::string& item) {
        // Every table begins with the date and an item; the rest is padded with text.
        std::string sql = "INSERT INTO \"" + table + "\" VALUES (?, ?";
        // Columns from the third onward get the text 'x', so one statement fits tables with three
        // or four columns.
        for (std::size_t i = 2; i < columns; ++i) sql += ", 'x'";
        // The item carries the date, so every row gets a distinct value in its second column.
        ASSERT_TRUE(database.run(sql + ")", {date, item + std::to_string(date)}).ok()) << table;
    }

    // Tables of a file that still hold a row dated before the cutoff; the others hold every
    // recent row.
    std::vector<std::string> tablesWithOldRows(shared::Database& database, const std::vector<std::string>& tables) {
        std::vector<std::string> result;
        for (const auto& table : tables) {
            const auto count = [&](std::string_view condition) {
                return std::get<std::int64_t>(
                    *database.run("SELECT count(*) FROM \"" + table + "\" WHERE " + std::string(condition), {kCutoff})
                         .scalar());
            };
            // Every table must keep all three recent rows, so pruning that deletes too much fails
            // here even when it removes every old row.
            EXPECT_EQ(count("date >= ?"), static_cast<std::int64_t>(kRecent.size())) << table;
            if (count("date < ?") > 0) result.push_back(table);
        }
        return result;
    }
    std::vector<std::string> helperTablesWithOldRows() { return tablesWithOldRows(*helper_, kHelperTables); }
    std::vector<std::string> browserTablesWithOldRows() { return tablesWithOldRows(*browser_, kBrowserTables); }

    std::uint64_t settledSize(std::string_view name) {
        // Truncating the write-ahead log moves pending pages into the main file, so the file size
        // measured next reflects all of its rows.
        EXPECT_TRUE(openSeparately(name)->run("PRAGMA wal_checkpoint(TRUNCATE)").ok());
        return std::filesystem::file_size(file(name));
    }

    // The clock is fixed at kNow, so the cutoff pruning derives is always kCutoff.
    platform::FakeClock clock_{Date::fromSecondsSince1970(kNow)};
    // Connections separate from the ones in databases_, so the checks can still read a file whose
    // stored connection was replaced or cleared.
    std::shared_ptr<shared::Database> helper_ = openSeparately(shared::kHelperDatabaseFile);
    std::shared_ptr<shared::Database> browser_ = openSeparately(shared::kBrowserDatabaseFile);
};

TEST_F(PruningTest, OnlyAFileLargerThanTheThresholdLosesItsOldRows) {
    // Make the browser file the larger one.
    ASSERT_TRUE(browser_->run("CREATE TABLE padding (bytes)").ok());
    // About 100000 extra bytes make the browser file clearly larger than the helper file.
    ASSERT_TRUE(browser_->run("INSERT INTO padding VALUES (zeroblob(100000))").ok());
    const std::uint64_t helperSize = settledSize(shared::kHelperDatabaseFile);
    const std::uint64_t browserSize = settledSize(shared::kBrowserDatabaseFile);
    ASSERT_LT(helperSize, browserSize);

    struct Case {
        std::uint64_t threshold;
        bool helperPruned;
        bool browserPruned;
    };
    // Thresholds fall from case to case, and a pruned file stays pruned. A file is pruned only
    // when its size exceeds the threshold: at browserSize nothing is pruned, and at browserSize −
    // 1 the browser file is.
    for (const Case& c : {Case{browserSize, false, false}, Case{browserSize - 1, false, true},
                          Case{helperSize, false, true}, Case{helperSize - 1, true, true}}) {
        pruneOldStatistics(context_, clock_, c.threshold);

        EXPECT_EQ(helperTablesWithOldRows().empty(), c.helperPruned) << c.threshold;
        EXPECT_EQ(browserTablesWithOldRows().empty(), c.browserPruned) << c.threshold;
    }
    EXPECT_EQ(console_.str(), "");
}

// A threshold of 0 puts both files over it, so the removed browser file is the only reason it goes
// unpruned.
TEST_F(PruningTest, AMissingFileIsReportedAndTheOtherIsStillPruned) {
    std::filesystem::remove(file(shared::kBrowserDatabaseFile));

    pruneOldStatistics(context_, clock_, 0);

    EXPECT_EQ(console_.str(), "Error cleaning data-browser.db: No such file or directory\n");
    EXPECT_TRUE(helperTablesWithOldRows().empty());
}

// With statsBlocked gone the helper file's delete fails part way. All five remaining tables must
// still hold their old rows, so the file's deletes succeed or fail together.
TEST_F(PruningTest, AFailedDeleteKeepsEveryRowOfItsFileOnly) {
    ASSERT_TRUE(helper_->run("DROP TABLE statsBlocked").ok());

    pruneOldStatistics(context_, clock_, 0);

    EXPECT_EQ(console_.str(), "Error cleaning data-helper.db: no such table: statsBlocked\n");
    const std::vector<std::string> remaining{"statsApp", "statsAppStrict", "statsBlockedTime", "statsTitle",
                                             "statsTitleStrict"};
    EXPECT_EQ(tablesWithOldRows(*helper_, remaining), remaining);
    EXPECT_TRUE(browserTablesWithOldRows().empty());
}

TEST_F(PruningTest, WithoutItsConnectionALargeFileKeepsItsRowsSilently) {
    // A null helper connection is skipped without any console message, even at threshold 0.
    databases_.helper.store(nullptr);

    pruneOldStatistics(context_, clock_, 0);

    EXPECT_EQ(helperTablesWithOldRows(), kHelperTables);
    EXPECT_TRUE(browserTablesWithOldRows().empty());
    EXPECT_EQ(console_.str(), "");
}

}  // namespace
}  // namespace stillmoor::storage
