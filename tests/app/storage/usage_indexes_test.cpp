/*
 * Checks that starting the agent gives the helper and browser usage tables covering indexes that
 * their period reads use. It also checks that files from an earlier start get the indexes once,
 * with their rows intact, and that a repeated start leaves the schema untouched. A file that is
 * missing or has no usage tables must not stop the other file from getting its indexes. The
 * helpers read SQLite's own catalogue and query plans, so the checks see exactly what SQLite
 * stores and chooses rather than what the code intended.
 */
#include "app/storage/migrations.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_user_defaults.h"
#include "shared/usage_statements.h"
#include "tests/app/storage/storage_fixture.h"

namespace stillmoor::storage {
namespace {

// Gives the CREATE INDEX text of each index, sorted by name so the result does not depend on
// creation order. The NULL filter drops the automatic indexes SQLite makes for primary keys, since
// those have no SQL text.
std::vector<std::string> indexSql(shared::Database& database) {
    std::vector<std::string> sql;
    for (const auto& row :
         database.run("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name").value()) {
        sql.push_back(std::get<std::string>(row.at(0)));
    }
    return sql;
}

// Each catalogue row becomes its type, name and SQL text joined by "|". A NULL column, such as the
// SQL of an automatic index, adds only the separator, so every object still shows up in name
// order.
std::string schemaText(shared::Database& database) {
    std::string text;
    for (const auto& row : database.run("SELECT type, name, sql FROM sqlite_master ORDER BY name").value()) {
        for (const auto& value : row) {
            if (const auto* s = std::get_if<std::string>(&value)) text += *s;
            text += "|";
        }
        text += "\n";
    }
    return text;
}

std::int64_t schemaVersion(shared::Database& database) {
    // SQLite bumps this counter on every schema change, so an equal value after a start shows that
    // no index was dropped and remade, even if the resulting text would look the same.
    return std::get<std::int64_t>(database.run("PRAGMA schema_version").scalar().value());
}

// How SQLite reads the rows of `statement`: the details of its query plan.
std::string plan(shared::Database& database, const shared::UsageStatement& statement) {
    std::string details;
    // The bindings are passed along so the statement's placeholders are bound while it is planned.
    // The last column of each plan row is its detail text, such as "SEARCH ... USING COVERING
    // INDEX ...".
    for (const auto& row : database.run("EXPLAIN QUERY PLAN " + statement.sql, statement.bindings).value()) {
        details += std::get<std::string>(row.back()) + "\n";
    }
    return details;
}

class UsageIndexesTest : public StorageTest {
protected:
    // The storage steps of a start of the agent.
    void start() {
        openAndCreateTables();
        migrateDatabases(context_, defaults_, clock_);
    }

    platform::FakeUserDefaults defaults_;
    // A fixed clock, so every start in a test hands the migrations the same time.
    platform::FakeClock clock_{Date::fromSecondsSince1970(1710000000)};
};

TEST_F(UsageIndexesTest, UsageTablesGetIndexesThatCoverEveryPeriodReadAndKeepTheirOwnDefinitions) {
    start();
    auto helper = databases_.helper.load();
    auto browser = databases_.browser.load();
    // Each index lists every column the period reads touch (date, file or domain, seconds, user),
    // so SQLite can answer those reads from the index alone without visiting the table.
    EXPECT_EQ(indexSql(*helper),
              (std::vector<std::string>{
                  R"(CREATE INDEX "statsAppCovering" ON "statsApp" ("date", "file", "seconds", "user"))",
                  R"(CREATE INDEX "statsAppStrictCovering" ON "statsAppStrict" ("date", "file", "seconds", "user"))",
              }));
    EXPECT_EQ(indexSql(*browser),
              (std::vector<std::string>{
                  R"(CREATE INDEX "statsCovering" ON "stats" ("date", "domain", "seconds", "user"))",
                  R"(CREATE INDEX "statsStrictCovering" ON "statsStrict" ("date", "domain", "seconds", "user"))",
              }));
    // The table definitions stay as they were: the browser's user column keeps its 'Unknown'
    // default and the helper's has none, so adding the indexes rebuilt no table.
    EXPECT_EQ(browser->run("SELECT sql FROM sqlite_master WHERE name = 'stats'").scalar(),
              shared::SqlValue(std::string(R"(CREATE TABLE "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, )"
                                           R"("seconds" REAL NOT NULL, "user" TEXT NOT NULL DEFAULT ('Unknown'), )"
                                           R"(PRIMARY KEY ("date", "domain")))")));
    EXPECT_EQ(helper->run("SELECT sql FROM sqlite_master WHERE name = 'statsApp'").scalar(),
              shared::SqlValue(
                  std::string(R"(CREATE TABLE "statsApp" ("date" REAL NOT NULL, "file" TEXT NOT NULL, )"
                              R"("seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "file")))")));

    // Two table kinds times two user clauses gives four plans for each database, all with the
    // bounds 1000 to 2000.
    const shared::UsageBounds bounds{1000, 2000};
    for (const auto tables : {shared::UsageTables::ordinary, shared::UsageTables::strict}) {
        // For example, the strict kind expects "statsStrictCovering" and "statsAppStrictCovering",
        // while the ordinary kind expects "statsCovering" and "statsAppCovering".
        const std::string strict = tables == shared::UsageTables::strict ? "Strict" : "";
        for (const auto& user :
             {shared::currentUserClause("all", "tester"), shared::currentUserClause("custom", "tester")}) {
            const std::string websites = plan(*browser, shared::websitePeriodStatement(tables, bounds, user));
            EXPECT_NE(websites.find("USING COVERING INDEX stats" + strict + "Covering"), std::string::npos) << websites;
            const std::string applications = plan(*helper, shared::applicationPeriodStatement(tables, bounds, user));
            EXPECT_NE(applications.find("USING COVERING INDEX statsApp" + strict + "Covering"), std::string::npos)
                << applications;
        }
    }
    // The device total reads only the ordinary application table, so only that table's index is
    // expected here.
    EXPECT_NE(plan(*helper, shared::deviceTotalUsageStatement(bounds, shared::currentUserClause("custom", "tester")))
                  .find("USING COVERING INDEX statsAppCovering"),
              std::string::npos);
}

TEST_F(UsageIndexesTest, FilesOfAnEarlierStartGetTheIndexesOnceWithTheirRowsAndASecondStartChangesNothing) {
    start();
    // The indexes are dropped through separate connections, which leaves the files as an earlier
    // start without indexes would have left them.
    for (const auto& [name, index] : {std::pair{shared::kHelperDatabaseFile, "statsAppCovering"},
                                      std::pair{shared::kHelperDatabaseFile, "statsAppStrictCovering"},
                                      std::pair{shared::kBrowserDatabaseFile, "statsCovering"},
                                      std::pair{shared::kBrowserDatabaseFile, "statsStrictCovering"}}) {
        ASSERT_TRUE(openSeparately(name)->run("DROP INDEX \"" + std::string(index) + "\"").ok());
    }
    // These rows are written while no index exists, so the index made at the next start must be
    // filled from rows already in the table.
    ASSERT_TRUE(openSeparately(shared::kBrowserDatabaseFile)
                    ->run("INSERT INTO stats VALUES (60, 'example.com', 12, 'tester'), "
                          "(120, 'example.org', 5, 'tester')")
                    .ok());
    ASSERT_TRUE(openSeparately(shared::kHelperDatabaseFile)
                    ->run("INSERT INTO statsApp VALUES (60, 'com.ed', 30, 'tester')")
                    .ok());
    EXPECT_TRUE(indexSql(*openSeparately(shared::kBrowserDatabaseFile)).empty());

    start();
    auto helper = databases_.helper.load();
    auto browser = databases_.browser.load();
    EXPECT_EQ(indexSql(*helper).size(), 2u);
    EXPECT_EQ(indexSql(*browser).size(), 2u);
    // INDEXED BY makes SQLite read through that index or fail. A sum of 12 + 5 = 17 therefore
    // shows that both earlier rows are in it.
    EXPECT_EQ(browser->run("SELECT SUM(seconds) FROM stats INDEXED BY statsCovering WHERE date >= 0").scalar(),
              shared::SqlValue(17.0));
    EXPECT_EQ(helper->run("SELECT COUNT(*) FROM statsApp INDEXED BY statsAppCovering WHERE date >= 0").scalar(),
              shared::SqlValue(std::int64_t{1}));

    // Snapshot taken after the indexes exist, to compare against the third start.
    const std::string helperSchema = schemaText(*helper);
    const std::string browserSchema = schemaText(*browser);
    const std::int64_t helperVersion = schemaVersion(*helper);
    const std::int64_t browserVersion = schemaVersion(*browser);
    start();
    EXPECT_EQ(schemaText(*databases_.helper.load()), helperSchema);
    EXPECT_EQ(schemaText(*databases_.browser.load()), browserSchema);
    EXPECT_EQ(schemaVersion(*databases_.helper.load()), helperVersion);
    EXPECT_EQ(schemaVersion(*databases_.browser.load()), browserVersion);
}

TEST_F(UsageIndexesTest, AFileWithoutItsUsageTablesStillStartsAndTheOtherFileGetsItsIndexes) {
    openAndCreateTables();
    // With no browser database at all, making the indexes must skip that file and still index the
    // helper's two tables.
    databases_.browser.store(nullptr);
    createUsageIndexes(databases_);
    EXPECT_EQ(indexSql(*databases_.helper.load()).size(), 2u);

    // The browser file's tables come with its migration; without them nothing is made there.
    createAndOpenDatabases(context_);
    // The reopened browser file has no usage tables yet, so no index is made there.
    createUsageIndexes(databases_);
    EXPECT_TRUE(indexSql(*databases_.browser.load()).empty());
    // Neither case writes anything to the console.
    EXPECT_EQ(console_.str(), "");
}

}  // namespace
}  // namespace stillmoor::storage
