#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/schema.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::stats {

inline platform::RunningApplication runningApp(int pid, std::string bundleIdentifier, std::string executablePath) {
    platform::RunningApplication application;
    application.pid = pid;
    application.bundleIdentifier = std::move(bundleIdentifier);
    application.executablePath = std::move(executablePath);
    return application;
}

// A fake agent over real "data-helper.db" and "data-browser.db" files, made as a first start of
// the agent makes them, with statistics on. The clock stands at Sunday 1 March 2026, 13:00:00 in
// Berlin (one hour east of GMT).
class AccountingTest : public ::testing::Test {
protected:
    AccountingTest() {
        agent_.root.makeSharedFolder();
        auto storage = state().storage();
        storage::createAndOpenDatabases(storage);
        storage::createTables(storage);
        storage::migrateDatabases(storage, agent_.standardDefaults, agent_.clock);
        agent_.setSettings(shared::Settings{});
    }

    agent::AgentState& state() { return *agent_.state; }

    void setSettings(const std::function<void(shared::SubSettings&)>& change) {
        shared::Settings settings;
        change(settings.settings);
        agent_.setSettings(std::move(settings));
    }

    // Every row of a statistics query, the columns as stored.
    std::vector<shared::SqlRow> rows(const std::shared_ptr<shared::Database>& database, std::string_view sql) {
        EXPECT_TRUE(database);
        if (!database) return {};
        auto result = database->run(sql);
        EXPECT_TRUE(result.ok()) << sql << ": " << (result.ok() ? "" : result.reason().message);
        return result.ok() ? result.value() : shared::SqlRows{};
    }
    std::vector<shared::SqlRow> helperRows(std::string_view sql) { return rows(state().databases.helper.load(), sql); }
    std::vector<shared::SqlRow> browserRows(std::string_view sql) {
        return rows(state().databases.browser.load(), sql);
    }

    // The usage time line's value of 13:00 on the fixture's day: UTC seconds plus one hour.
    static constexpr double kStampAt1300 = 1772366400 + 3600;

    testing::FakeAgent agent_;
};

}  // namespace stillmoor::stats
