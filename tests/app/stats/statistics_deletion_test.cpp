/*
 * Tests deleteAllStatistics, which empties the statistics tables of the helper and browser
 * databases and leaves the app database's settings row alone. It also tests
 * statisticsDeletionRefusal, which decides from the settings whether a deletion must be refused.
 * The fixture opens a real data-app.db beside the StatisticsFiles helper and browser files and
 * puts one row into each statistics table. It then stores all three connections in the
 * storage::Databases that the deletion reads. The deletion tests check row counts, free pages and
 * console text, and the refusal tests build blocks with various breaks and locks.
 */
#include "app/stats/statistics_deletion.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "tests/shared/statistics_files.h"

namespace stillmoor::stats {
namespace {

// Six helper tables and five browser tables: the eleven a deletion empties.
constexpr std::string_view kHelperTables[] = {"statsApp",         "statsAppStrict", "statsBlocked",
                                              "statsBlockedTime", "statsTitle",     "statsTitleStrict"};
constexpr std::string_view kBrowserTables[] = {"stats", "statsStrict", "statsBlocked", "statsTitle",
                                               "statsTitleStrict"};

class StatisticsDeletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ =
            shared::Database::open(files_.folder() / "data-app.db", shared::Database::Access::readWriteCreate).value();
        ASSERT_TRUE(app_);
        files_.run(app_, "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
        files_.run(app_, "INSERT INTO settings VALUES ('settings', '{\"blocks\":{}}')");
        fill(files_.helper, kHelperTables);
        fill(files_.browser, kBrowserTables);
        databases_.app.store(app_);
        databases_.helper.store(files_.helper);
        databases_.browser.store(files_.browser);
    }

    template <std::size_t N>
    void fill(const std::shared_ptr<shared::Database>& database, const std::string_view (&tables)[N]) {
        for (std::string_view table : tables) {
            // The tables differ in shape. statsBlocked rows hold a time, an item and a user, and
            // statsBlockedTime rows hold a time, a break value, seconds and a user. All other
            // tables hold a time, an item, seconds and a user.
            const bool events = table == "statsBlocked";
            const bool state = table == "statsBlockedTime";
            const std::string sql = "INSERT INTO \"" + std::string(table) + "\" VALUES (" +
                                    (events  ? "1, 'x', 'u')"
                                     : state ? "1, 0.0, 5, 'u')"
                                             : "1, 'x', 5, 'u')");
            files_.run(database, sql);
        }
    }

    // Returns -1 when the count query yields no value, so a missing table never passes for an
    // empty one.
    static std::int64_t rows(const std::shared_ptr<shared::Database>& database, std::string_view table) {
        auto count = database->run("SELECT COUNT(*) FROM \"" + std::string(table) + "\"").scalar();
        return count ? std::get<std::int64_t>(*count) : -1;
    }

    testing::StatisticsFiles files_;
    std::shared_ptr<shared::Database> app_;
    storage::Databases databases_;
    std::ostringstream console_;
};

TEST_F(StatisticsDeletionTest, EmptiesAllElevenTablesCompactsBothFilesAndKeepsTheSettingsRow) {
    // Enough rows that deleting them alone would leave free pages behind.
    for (const auto& database : {files_.helper, files_.browser}) {
        const std::string table = database == files_.helper ? "statsApp" : "stats";
        files_.run(database,
                   "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                   "INSERT INTO " +
                       table + " SELECT i, 'item' || i, 5, 'u' FROM n");
    }
    EXPECT_TRUE(deleteAllStatistics(databases_, console_));
    EXPECT_EQ(console_.str(), "");
    // A freelist_count of 0 in both files shows they were compacted, not only cleared of rows.
    EXPECT_EQ(files_.helper->run("PRAGMA freelist_count").scalar(), shared::SqlValue(std::int64_t{0}));
    EXPECT_EQ(files_.browser->run("PRAGMA freelist_count").scalar(), shared::SqlValue(std::int64_t{0}));
    // Each table reads 0, not -1, so every table still exists and is empty.
    for (auto table : kHelperTables) EXPECT_EQ(rows(files_.helper, table), 0) << table;
    for (auto table : kBrowserTables) EXPECT_EQ(rows(files_.browser, table), 0) << table;
    EXPECT_EQ(app_->run("SELECT value FROM settings WHERE key = 'settings'").scalar(),
              shared::SqlValue(std::string("{\"blocks\":{}}")));
}

// Each file is emptied whole or kept whole, and the reason, for the page and the console alike,
// says which is which.
TEST_F(StatisticsDeletionTest, AFileThatFailsKeepsAllItsRowsAndTheReasonSaysWhatWasDeleted) {
    // helperOpen false stores a null helper connection, and browserComplete false drops statsTitle
    // from the browser file before the deletion.
    struct Case {
        const char* what;
        bool helperOpen;
        bool browserComplete;
        std::string reason;
    };
    const Case cases[] = {
        {"a missing table", true, true,
         "The application statistics could not be deleted (no such table: statsBlocked). The website statistics were "
         "deleted."},
        {"a connection released", false, true,
         "The application statistics could not be deleted (its file is not open). The website statistics were "
         "deleted."},
        {"both", false, false,
         "The application statistics could not be deleted (its file is not open); the website statistics could not "
         "be deleted (no such table: statsTitle). Nothing was deleted."},
    };
    files_.run(files_.helper, "DROP TABLE statsBlocked");  // the third of its six deletes fails
    for (const auto& c : cases) {
        // Each case refills the browser file from empty, so it starts with one row per table
        // whatever the previous case deleted.
        for (auto table : kBrowserTables) files_.run(files_.browser, "DELETE FROM " + std::string(table));
        fill(files_.browser, kBrowserTables);
        if (!c.browserComplete) files_.run(files_.browser, "DROP TABLE statsTitle");
        databases_.helper.store(c.helperOpen ? files_.helper : nullptr);

        console_.str("");
        const auto deleted = deleteAllStatistics(databases_, console_);

        ASSERT_FALSE(deleted) << c.what;
        EXPECT_EQ(deleted.reason(), c.reason) << c.what;
        // The console repeats the reason after a fixed prefix, with its first letter lowered.
        std::string told = c.reason;
        told[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(told[0])));
        EXPECT_EQ(console_.str(), "Error deleting the statistics: " + told + "\n") << c.what;
        // The helper keeps its one row in every remaining table, even though its other deletes
        // would succeed, so a failed file keeps all of its rows.
        for (auto table : kHelperTables) {
            if (table == "statsBlocked") continue;
            EXPECT_EQ(rows(files_.helper, table), 1) << c.what << " " << table;
        }
        for (auto table : kBrowserTables) {
            if (!c.browserComplete && table == "statsTitle") continue;
            // The browser file is emptied whenever all its tables exist, even when the helper
            // fails. Without statsTitle it keeps a row in every other table.
            EXPECT_EQ(rows(files_.browser, table), c.browserComplete ? 0 : 1) << c.what << " " << table;
        }
    }
}

// lock values "password" and "randomText" both lock a block, and "none" does not. A locked block
// with a budget in its breaks or in a schedule entry's break causes a refusal: an allowance, a
// reward, sessions or minutes per period. No budget, "25,5" breaks or no lock allow the deletion.
// The message names the part of the block's key after the comma.
TEST(StatisticsDeletionRefusal, ABudgetOfALockedBlockKeepsTheStatisticsItCountsFrom) {
    const Date now = Date::fromSecondsSince1970(1772366400);  // 1 March 2026, 12:00 UTC
    struct Case {
        std::string what;
        std::string breaks;
        std::string scheduleBreak;
        std::string lock;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"an allowance", "allowance,30,m,day,0,0,0", "", "password", true},
        {"a reward", "reward,10,5,day,0,0,0", "", "randomText", true},
        {"sessions", "sessions,3,day,20,0,0,0", "", "password", true},
        {"minutes of each period", "45", "", "password", true},
        {"an allowance on a period", "none", "allowance,30,m,day,0,0,0", "password", true},
        {"an allowance, unlocked", "allowance,30,m,day,0,0,0", "", "none", false},
        {"a lock without a budget", "none", "", "password", false},
        {"pomodoro sessions", "25,5", "", "password", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings settings;
        shared::Block block = shared::makeDefaultBlock();
        block.enabled = "true";
        block.lock = c.lock;
        block.breaks = c.breaks;
        if (!c.scheduleBreak.empty()) block.schedule.push_back({"0", "0,0,0", "1,0,0", c.scheduleBreak});
        settings.blocks["Frostlock,Evening"] = block;
        settings.blocks["Other"] = shared::makeDefaultBlock();
        const auto refusal = statisticsDeletionRefusal(settings, now);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_TRUE(refusal->starts_with("\u201cEvening\u201d is locked")) << *refusal;
        }
    }
}

TEST(StatisticsDeletionRefusal, WithoutALoadedDocumentNoLockCanBeRuledOut) {
    // With no settings document, no block's lock can be ruled out, so the refusal comes whatever
    // Date is passed.
    EXPECT_EQ(statisticsDeletionRefusal(std::nullopt, Date{}),
              "Your settings could not be loaded, so the statistics were not deleted.");
}

}  // namespace
}  // namespace stillmoor::stats
