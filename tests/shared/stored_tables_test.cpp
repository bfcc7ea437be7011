/*
 * Checks whether a SQLite file's tables and indexes are exactly the ones the programs make. Each
 * shape's SQL is run through the raw SQLite API on a new file, which is then reopened through
 * Database and compared, by tableDifference and requireOwnTables, with one stored definition. An
 * empty difference means the table counts as the programs' own. A second test uses fileDifference
 * to judge a whole file against the browser's list of definitions.
 */
#include "shared/stored_tables.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_root.h"

namespace stillmoor::shared::stored_tables_test {
namespace {

// The stats cases rely on the first browser definition being the stats table.
const StoredTable& statsTable() { return browserTableDefinitions().front(); }
// The first helper definition; its expected message shows it has the columns date, file, seconds
// and user.
const StoredTable& statsAppTable() { return helperTableDefinitions().front(); }

// One parameter of the test: a label for failures, the SQL that builds the file, the definition to
// judge it by and the exact expected difference text.
struct Shape {
    const char* what;
    std::string sql;  // run on an empty file
    // A function rather than a reference, so that the table array can be built from functions that
    // return their definitions by reference.
    const StoredTable& (*table)();
    std::string difference;  // empty: the programs' own
};

// Lets gtest print a failing parameter by its label instead of its bytes.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

const std::string kSettings = R"(CREATE TABLE "settings" ("key" TEXT PRIMARY KEY NOT NULL, "value" TEXT NOT NULL))";
// Stats as it was before the user column; the cases append kUserAdded to get the current shape.
const std::string kOlderStats =
    R"(CREATE TABLE "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "seconds" REAL NOT NULL, )"
    R"(PRIMARY KEY ("date", "domain")))";
// Starts with "; " so it can be appended to kOlderStats; the file test strips those two characters
// with substr(2) to run it alone.
const std::string kUserAdded = R"(; ALTER TABLE "stats" ADD COLUMN "user" TEXT NOT NULL DEFAULT ('Unknown'))";

// An absent table ("no such table") also gives an empty difference: only a table that is present
// and differs is reported.
const Shape kShapes[] = {
    // Every form the programs and their earlier releases make, however it is spelled.
    {"the settings table as the agent makes it", kSettings, settingsTableDefinition, ""},
    {"the same spelled otherwise",
     "create table SETTINGS ( -- made by hand\n [KEY] text primary key not null, `Value` Text not null )",
     settingsTableDefinition, ""},
    {"stats with the user column added later", kOlderStats + kUserAdded, statsTable, ""},
    {"stats with its covering index",
     kOlderStats + kUserAdded + R"(; CREATE INDEX "statsCovering" ON "stats" ("date", "domain", "seconds", "user"))",
     statsTable, ""},
    {"a plain index on a statistics column",
     kOlderStats + kUserAdded + "; CREATE INDEX byDomain ON stats (domain DESC)", statsTable, ""},
    {"words of a constraint in a default and a comment",
     kOlderStats + R"(; ALTER TABLE stats ADD COLUMN user TEXT NOT NULL /* CHECK */ DEFAULT 'CHECK (0)')", statsTable,
     ""},
    {"no such table", "CREATE TABLE other (a)", settingsTableDefinition, ""},

    // Anything else.
    {"a view", "CREATE TABLE kept (key, value); CREATE VIEW settings AS SELECT key, value FROM kept",
     settingsTableDefinition, "it is a view"},
    {"a virtual table", "CREATE VIRTUAL TABLE settings USING fts5(key, value)", settingsTableDefinition,
     "it is a virtual or shadow table"},
    {"STRICT", "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value INT NOT NULL) STRICT",
     settingsTableDefinition, "it is STRICT"},
    {"WITHOUT ROWID", "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID",
     settingsTableDefinition, "it is WITHOUT ROWID"},
    {"the row id as the key", "CREATE TABLE settings (key INTEGER PRIMARY KEY, value TEXT)", settingsTableDefinition,
     "its column key is not declared TEXT"},
    {"a value of another type", "CREATE TABLE settings (key TEXT PRIMARY KEY, value BLOB)", settingsTableDefinition,
     "its column value is not declared TEXT"},
    {"no key", "CREATE TABLE settings (key TEXT, value TEXT)", settingsTableDefinition,
     "its key is not its primary key"},
    {"a column fewer", "CREATE TABLE statsApp (date REAL, file TEXT, seconds REAL, PRIMARY KEY (date, file))",
     statsAppTable, "its columns are not date, file, seconds and user"},
    {"a key in another order",
     R"(CREATE TABLE stats (date REAL, domain TEXT, seconds REAL, user TEXT, PRIMARY KEY (domain, date)))", statsTable,
     "its primary key is not date and domain"},
    {"a column more", "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT, more)", settingsTableDefinition,
     "its columns are not key and value"},
    {"a generated value", "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT AS ('x'))", settingsTableDefinition,
     "its column value is generated"},
    {"a key that takes NULL", "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
     settingsTableDefinition, "its column key is not declared NOT NULL"},
    {"a value that takes NULL", "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
     settingsTableDefinition, "its column value is not declared NOT NULL"},
    {"the user column added without NOT NULL", kOlderStats + "; ALTER TABLE stats ADD COLUMN user TEXT DEFAULT 'x'",
     statsTable, "its column user is not declared NOT NULL"},
    {"a refusing CHECK", "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL CHECK (0))",
     settingsTableDefinition, "it has a CHECK constraint"},
    {"a conflict rule", "CREATE TABLE settings (key TEXT PRIMARY KEY ON CONFLICT IGNORE NOT NULL, value TEXT NOT NULL)",
     settingsTableDefinition, "it names a conflict rule"},
    {"a collation", "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL COLLATE NOCASE)",
     settingsTableDefinition, "it names a collation"},
    {"a key with a collation",
     "CREATE TABLE settings (key TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, value TEXT NOT NULL)",
     settingsTableDefinition, "it has an index with a collation"},
    {"a unique index", kOlderStats + kUserAdded + "; CREATE UNIQUE INDEX once ON stats (seconds)", statsTable,
     "it has a unique index"},
    {"a partial index",
     kSettings + "; CREATE INDEX slow ON settings (key) WHERE length(printf('%.*c', 1000, value)) > 0",
     settingsTableDefinition, "it has a partial index"},
    {"an index on an expression", kSettings + "; CREATE INDEX failing ON settings (abs(length(value) - 1))",
     settingsTableDefinition, "it has an index on an expression"},
    {"an index with a collation", kSettings + "; CREATE INDEX folded ON settings (value COLLATE NOCASE)",
     settingsTableDefinition, "it has an index with a collation"},
    // Each a copy of the settings row, written with it.
    {"a plain index on the settings", kSettings + "; CREATE INDEX byValue ON settings (value DESC)",
     settingsTableDefinition, "it has an index besides its key's"},
    {"an index on the settings key", kSettings + "; CREATE INDEX byKey ON settings (key)", settingsTableDefinition,
     "it has an index besides its key's"},
};

// Parameterised over kShapes; one test instance runs for each shape.
class StoredTablesTest : public ::testing::TestWithParam<Shape> {};

// Each table is judged by the programs' own definition through SQLite's pragmas, and by the words of
// its stored definition only for what they do not show: never by its text.
TEST_P(StoredTablesTest, ATableIsTheProgramsOwnOnlyAsTheyMakeIt) {
    // Each instance gets its own temporary directory, so every shape starts from a fresh file.
    testing::TempRoot root;
    const auto file = root.path() / "file.db";
    // Made as another account's program makes it, with SQLite's own settings.
    sqlite3* maker = nullptr;
    // The raw API creates the file and runs several statements at once, since sqlite3_exec accepts
    // a semicolon-separated list.
    ASSERT_EQ(sqlite3_open(file.c_str(), &maker), SQLITE_OK);
    char* error = nullptr;
    // A failed statement is reported, but the comparison still runs on whatever was made.
    EXPECT_EQ(sqlite3_exec(maker, GetParam().sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    // The maker connection is closed before Database opens the file, so only one connection is
    // live during the checks.
    sqlite3_close(maker);
    // readWrite without create: the file must already exist from the maker.
    auto db = Database::open(file, Database::Access::readWrite).value();

    // A difference is not an error; ok() fails only when the table could not be read at all.
    const auto difference = tableDifference(*db, GetParam().table());
    ASSERT_TRUE(difference.ok()) << difference.reason().message;
    EXPECT_EQ(*difference, GetParam().difference);

    // Must fail exactly when the difference is non-empty, and its message embeds the table's name
    // and the same difference text in parentheses.
    const auto required = requireOwnTables(*db, {GetParam().table()});
    EXPECT_EQ(required.ok(), GetParam().difference.empty());
    if (!required) {
        EXPECT_EQ(required.reason().message, "the table " + std::string(GetParam().table().name) +
                                                 " is not the one the programs make (" + GetParam().difference + ")");
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StoredTablesTest, ::testing::ValuesIn(kShapes));

// A file rebuilt whole (VACUUM) runs what every table and index holds: only one holding the
// programs' tables alone, with plain indexes, is.
TEST(StoredFileTest, HoldsNothingButTheProgramsTablesAndPlainIndexes) {
    // Here the file is built through Database itself, with readWriteCreate, in the order the
    // programs do it.
    testing::TempRoot root;
    auto db = Database::open(root.path() / "file.db", Database::Access::readWriteCreate).value();
    ASSERT_TRUE(db->run(kOlderStats).ok());
    ASSERT_TRUE(db->run(kUserAdded.substr(2)).ok());
    ASSERT_TRUE(db->run(R"(CREATE INDEX "statsCovering" ON "stats" ("date", "domain", "seconds", "user"))").ok());
    // Older stats with the user column added and the covering index matches the browser's
    // definitions exactly.
    EXPECT_EQ(fileDifference(*db, browserTableDefinitions()).value(), "");

    // An extra table is reported by name even though every known table still matches.
    ASSERT_TRUE(db->run("CREATE TABLE planted (a)").ok());
    EXPECT_EQ(fileDifference(*db, browserTableDefinitions()).value(),
              "it holds the table planted, which the programs do not make");
    // The planted table is dropped first so that only the expression index is left to be reported.
    ASSERT_TRUE(db->run("DROP TABLE planted").ok());
    ASSERT_TRUE(db->run("CREATE INDEX slow ON stats (abs(seconds))").ok());
    // A whole-file check gives the same wording for an index on an expression as the per-table
    // check does.
    EXPECT_EQ(fileDifference(*db, browserTableDefinitions()).value(), "it has an index on an expression");
}

}  // namespace
}  // namespace stillmoor::shared::stored_tables_test
