#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ui/page_document.h"
#include "tests/support/lock_cases.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

using PageLockCasesTest = PageFixture;

// The page keeps no reading of locks of its own: for each case of the table the agent's reading is
// held to, the page shows what the agent read at the case's time, in the table's zone.
TEST_F(PageLockCasesTest, ThePageShowsEachBlockLockedExactlyWhenTheAgentReadsItSo) {
    const auto table = readLockCases();
    ASSERT_FALSE(table.cases.empty());
    ASSERT_NO_FATAL_FAILURE(openPage());
    ASSERT_TRUE(browser->call("Emulation.setTimezoneOverride", {{"timezoneId", table.zone}}, session));
    ASSERT_EQ(run("Intl.DateTimeFormat().resolvedOptions().timeZone"), table.zone);

    for (const auto& c : table.cases) {
        SCOPED_TRACE(c.what + ", at " + c.now);
        const auto now = lockCaseInstant(c.now);
        const auto block = lockCaseBlock(c);
        ASSERT_TRUE(now && block);
        shared::Settings settings;
        settings.settings.show24hour = "true";
        settings.blocks[c.name] = *block;
        const json shown = json::parse(*ui::pageSettingsJson(settings));
        const json locks = json::parse(ui::locksValue(settings, *now));
        run("ForceSettingsUpdate(" + shown.dump() + ", " + locks.dump() + ")");
        const auto cell = run("document.querySelector('#blocks-list tr td:nth-child(4)').textContent");
        ASSERT_TRUE(cell.is_string());
        const std::string text = cell.get<std::string>();
        EXPECT_EQ(text.starts_with("Locked"), c.locked) << text;
        if (c.until && c.until->is_string()) {
            // "2026-03-04 11:00:00" as the page writes it: to the minute, or to the second where it
            // ends within the minute.
            std::string until = c.until->get<std::string>();
            if (until.ends_with(":00")) until = until.substr(0, 16);
            EXPECT_NE(text.find("until " + until), std::string::npos) << text;
        }
        // What holds it longest is said too: a locking autostart beyond its lock.
        if (c.lockedUntil && c.lockedUntil->is_string()) {
            EXPECT_NE(text.find("until " + c.lockedUntil->get<std::string>().substr(0, 16)), std::string::npos) << text;
        }
        if (c.opens && c.opens->size() == 1 && c.opens->front() == "password") {
            EXPECT_NE(text.find("its password opens it"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace stillmoor::testing
