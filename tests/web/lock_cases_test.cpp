#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/lock_cases.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

using PageLockCasesTest = PageFixture;

// The page's side of the table the agent's reading is held to as well: the page's own reading of
// each block, at the case's local time in the table's zone.
TEST_F(PageLockCasesTest, ThePageCountsEachBlockLockedExactlyWhenTheTableSays) {
    const auto table = readLockCases();
    ASSERT_FALSE(table.cases.empty());
    ASSERT_NO_FATAL_FAILURE(openPage());
    ASSERT_TRUE(browser->call("Emulation.setTimezoneOverride", {{"timezoneId", table.zone}}, session));
    ASSERT_EQ(run("Intl.DateTimeFormat().resolvedOptions().timeZone"), table.zone);

    json cases = json::array();
    for (const auto& c : table.cases) cases.push_back({{"now", c.now}, {"block", c.block}});
    const auto read =
        run("import('./js/model.js').then((m) => JSON.parse(" + javaScriptLiteral(cases.dump()) +
            ").map((c) => {"
            "  const [day, time] = c.now.split(' ');"
            "  const [year, month, date] = day.split('-').map(Number);"
            "  const [hour, minute, second] = time.split(':').map(Number);"
            "  return m.isLocked(c.block, new Date(year, month - 1, date, hour, minute, second).getTime());"
            "}))");
    ASSERT_TRUE(read.is_array()) << read;
    ASSERT_EQ(read.size(), table.cases.size());
    for (std::size_t i = 0; i < table.cases.size(); ++i) {
        EXPECT_EQ(read[i], table.cases[i].locked) << table.cases[i].what << ", at " << table.cases[i].now;
    }
}

}  // namespace
}  // namespace stillmoor::testing
