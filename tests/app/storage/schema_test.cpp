/*
 * Tests table creation across the app, helper and browser files. The SQL stored in sqlite_master
 * is compared statement by statement, along with the helper file's user version. A failing or
 * missing app connection is checked for how it affects the helper file.
 */
#include "tests/app/storage/storage_fixture.h"

namespace stillmoor::storage {
namespace {

// Returns each table's CREATE statement in rowid order, which follows the order the tables were
// created.
std::vector<std::string> tableSql(shared::Database& database) {
    std::vector<std::string> sql;
    for (const auto& row : database.run("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid").value()) {
        sql.push_back(std::get<std::string>(row.at(0)));
    }
    return sql;
}

using SchemaTest = StorageTest;

TEST_F(SchemaTest, FreshFilesGetTheirTablesAndTheHelperFileItsVersion) {
    createAndOpenDatabases(context_);
    createTables(context_);

    auto app = databases_.app.load();
    auto helper = databases_.helper.load();
    EXPECT_EQ(tableSql(*app),
              std::vector<std::string>{
                  R"(CREATE TABLE "settings" ("key" TEXT PRIMARY KEY NOT NULL, "value" TEXT NOT NULL))"});
    EXPECT_EQ(
        tableSql(*helper),
        (std::vector<std::string>{
            R"(CREATE TABLE "statsApp" ("date" REAL NOT NULL, "file" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "file")))",
            R"(CREATE TABLE "statsTitle" ("date" REAL NOT NULL, "title" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "title")))",
            R"(CREATE TABLE "statsAppStrict" ("date" REAL NOT NULL, "file" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "file")))",
            R"(CREATE TABLE "statsTitleStrict" ("date" REAL NOT NULL, "title" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "title")))",
            R"(CREATE TABLE "statsBlocked" ("date" REAL NOT NULL, "file" TEXT NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "file")))",
            R"(CREATE TABLE "statsBlockedTime" ("date" REAL NOT NULL, "break" REAL NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "break")))",
        }));
    EXPECT_EQ(helper->userVersion(), kSchemaVersion);
    EXPECT_EQ(app->userVersion(), 0);
    // Creating tables leaves the browser file without any.
    EXPECT_TRUE(tableSql(*databases_.browser.load()).empty());

    // A second run adds nothing: the helper file still has exactly six tables.
    createTables(context_);
    EXPECT_EQ(tableSql(*helper).size(), 6u);
}

TEST_F(SchemaTest, HelperVersionRisesToTheCurrentOneButNeverFalls) {
    struct Case {
        std::int32_t before;
        std::int32_t after;
    };
    // A version below 4 is raised to 4, and a higher one such as 7 is left as it was.
    for (const Case c : {Case{0, 4}, Case{2, 4}, Case{3, 4}, Case{4, 4}, Case{7, 7}}) {
        // The version is written through a separate connection before the files are reopened for
        // each case.
        EXPECT_TRUE(openSeparately(shared::kHelperDatabaseFile)->setUserVersion(c.before));
        createAndOpenDatabases(context_);
        createTables(context_);
        EXPECT_EQ(databases_.helper.load()->userVersion(), c.after) << c.before;
    }
}

TEST_F(SchemaTest, AFailedCreateEndsTheStepBeforeTheHelperFileIsTouched) {
    createAndOpenDatabases(context_);
    // A read-only connection makes creating the app file's table fail.
    databases_.app.store(
        shared::Database::open(file(shared::kAppDatabaseFile), shared::Database::Access::readOnly).value());

    createTables(context_);

    // Creation stops at the app file, so the helper file gets neither tables nor a version, and
    // nothing is printed.
    EXPECT_TRUE(tableSql(*databases_.helper.load()).empty());
    EXPECT_EQ(databases_.helper.load()->userVersion(), 0);
    EXPECT_EQ(console_.str(), "");
}

TEST_F(SchemaTest, WithoutTheAppConnectionTheHelperTablesAreStillCreated) {
    createAndOpenDatabases(context_);
    // A null app connection is skipped rather than ending the step, so the helper file still gets
    // all six tables.
    databases_.app.store(nullptr);

    createTables(context_);

    EXPECT_EQ(tableSql(*databases_.helper.load()).size(), 6u);
}

}  // namespace
}  // namespace stillmoor::storage
