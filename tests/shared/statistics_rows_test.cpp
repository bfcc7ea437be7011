#include "shared/statistics_rows.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace stillmoor::shared {
namespace {

// Another account made "stats" again with a conflict rule of its own: a write of 3 × 2 s for one
// site deleted another site's 6 s row. Each statement names its own rule, which SQLite puts over
// the table's: the addition fails and the other row stays.
TEST(StatisticsRowsTest, AConflictRuleOfTheTableNeitherReplacesNorIgnoresARow) {
    testing::TempRoot root;
    auto db = Database::open(root.path() / "data-browser.db", Database::Access::readWriteCreate).value();
    ASSERT_TRUE(db->run("CREATE TABLE stats (date REAL NOT NULL, domain TEXT NOT NULL, seconds REAL NOT NULL, user "
                        "TEXT NOT NULL, PRIMARY KEY (date, domain), UNIQUE (seconds) ON CONFLICT REPLACE)")
                    .ok());
    ASSERT_TRUE(db->run("INSERT INTO stats VALUES (1.0, 'other.example', 6.0, 'other')").ok());

    const auto added = db->transaction([](Database::Transaction& step) {
        return addUsageSeconds(step, kWebsiteUsageTable, 60.0, SqlValue{std::string("a.example")}, 6.0, "tester");
    });

    EXPECT_FALSE(added.ok());
    EXPECT_EQ(db->run("SELECT domain, seconds FROM stats").value(), (SqlRows{{std::string("other.example"), 6.0}}));
}

}  // namespace
}  // namespace stillmoor::shared
