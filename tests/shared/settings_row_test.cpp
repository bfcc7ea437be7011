#include "shared/settings_row.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::shared {
namespace {

using namespace std::string_literals;

// The row "settings" as the agent and the relays read it: the only row of that key, in a table
// keyed by it or not.
TEST(SettingsRowTest, TheValueOfTheOnlyRowOfTheKeyAndNoneWhereThereAreSeveral) {
    testing::TempRoot root;
    auto db = Database::open(root.path() / "data-app.db", Database::Access::readWriteCreate).value();
    ASSERT_TRUE(db->run("CREATE TABLE settings (key TEXT, value TEXT)").ok());
    EXPECT_EQ(selectSettingsRow(*db).value(), std::vector<SqlRow>{});

    ASSERT_TRUE(db->run("INSERT INTO settings VALUES ('other', 'o'), ('Settings', 'case'), ('settings', 'v')").ok());
    EXPECT_EQ(selectSettingsRow(*db).scalar(), SqlValue("v"s));

    ASSERT_TRUE(db->run("INSERT INTO settings VALUES ('settings', 'w')").ok());
    const auto several = selectSettingsRow(*db);
    ASSERT_FALSE(several.ok());
    EXPECT_EQ(several.reason().message, "the table settings holds more than one row \"settings\"");

    ASSERT_TRUE(db->run("DROP TABLE settings").ok());
    EXPECT_FALSE(selectSettingsRow(*db).ok());
}

}  // namespace
}  // namespace stillmoor::shared
