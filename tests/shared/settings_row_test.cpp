#include "shared/settings_row.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::shared {
namespace {

using namespace std::string_literals;

// What visitSettingsRow hands over, called once: the value, or none without a row.
Result<std::optional<SqlValue>, SqlError> visited(Database& database) {
    std::optional<SqlValue> value;
    int calls = 0;
    const auto read = visitSettingsRow(database, [&](const SqlColumns* row) {
        ++calls;
        value = row ? std::optional(row->value(0)) : std::nullopt;
    });
    if (!read) return Failed{read.reason()};
    EXPECT_EQ(calls, 1);
    return value;
}

// The row "settings" as the agent and the relays read it: the only row of that key, in a table
// keyed by it or not; copied out or visited in place alike.
TEST(SettingsRowTest, TheValueOfTheOnlyRowOfTheKeyAndNoneWhereThereAreSeveral) {
    testing::TempRoot root;
    auto db = Database::open(root.path() / "data-app.db", Database::Access::readWriteCreate).value();
    ASSERT_TRUE(db->run("CREATE TABLE settings (key TEXT, value TEXT)").ok());
    EXPECT_EQ(selectSettingsRow(*db).value(), std::vector<SqlRow>{});
    EXPECT_EQ(visited(*db).value(), std::nullopt);

    ASSERT_TRUE(db->run("INSERT INTO settings VALUES ('other', 'o'), ('Settings', 'case'), ('settings', 'v')").ok());
    EXPECT_EQ(selectSettingsRow(*db).scalar(), SqlValue("v"s));
    EXPECT_EQ(visited(*db).value(), SqlValue("v"s));

    ASSERT_TRUE(db->run("INSERT INTO settings VALUES ('settings', 'w')").ok());
    const auto several = selectSettingsRow(*db);
    ASSERT_FALSE(several.ok());
    EXPECT_EQ(several.reason().message, "the table settings holds more than one row \"settings\"");
    const auto severalVisited = visited(*db);
    ASSERT_FALSE(severalVisited.ok());
    EXPECT_EQ(severalVisited.reason().message, several.reason().message);

    ASSERT_TRUE(db->run("DROP TABLE settings").ok());
    EXPECT_FALSE(selectSettingsRow(*db).ok());
    EXPECT_FALSE(visited(*db).ok());
}

// A read that would run what another program stored with the table fails before it runs: a view,
// or a generated value.
TEST(SettingsRowTest, ATableWhoseReadRunsWhatItHoldsIsNotRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"CREATE TABLE kept (key, value); INSERT INTO kept VALUES ('settings', 'v'); "
         "CREATE VIEW settings AS SELECT key, value FROM kept",
         "it is a view"},
        {"CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT AS (abs(-9223372036854775807 - 1)))",
         "its key or value is generated"},
    };
    for (const auto& [sql, why] : cases) {
        SCOPED_TRACE(why);
        testing::TempRoot root;
        const auto file = root.path() / "data-app.db";
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        auto db = Database::open(file, Database::Access::readOnly).value();

        const auto read = selectSettingsRow(*db);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.reason().message,
                  "reading the table settings would run what another program stored with it (" + why + ")");
        const auto readInPlace = visited(*db);
        ASSERT_FALSE(readInPlace.ok());
        EXPECT_EQ(readInPlace.reason().message, read.reason().message);
    }
}

}  // namespace
}  // namespace stillmoor::shared
