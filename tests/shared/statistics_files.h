/*
 * Creates, in the shared folder of a fresh temporary root, the helper and browser database files
 * together with the statistics tables their writers use. It also provides methods that add usage
 * rows the way those writers do. The constructor opens both files and creates all tables before
 * any row is written. helper and browser stay public so tests can run their own SQL on them.
 * website and strictWebsite write domain rows to the browser's "stats" and "statsStrict"; app and
 * strictApp write file rows to the helper's "statsApp" and "statsAppStrict". Each row is stamped
 * with shared::minuteStamp of the given date.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/date.h"
#include "shared/database.h"
#include "shared/usage_minute_stamp.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {

// A day in seconds, the unit the statistics' stamps count in.
inline constexpr double kDay = 86400;

// "data-helper.db" and "data-browser.db" with their statistics tables, in a fresh root, and
// writers for the rows the statistics writers leave.
class StatisticsFiles {
public:
    // The shared folder must exist before open builds paths inside it. A failing ASSERT in run
    // returns only from run, so the constructor carries on to the next statement.
    StatisticsFiles() {
        folder_ = root_.makeSharedFolder();
        helper = open("data-helper.db");
        browser = open("data-browser.db");
        for (std::string_view sql : kHelperTables) run(helper, sql);
        for (std::string_view sql : kBrowserTables) run(browser, sql);
    }

    const TempRoot& root() const { return root_; }
    const std::filesystem::path& folder() const { return folder_; }

    // One row of website use in the minute that holds `when`.
    void website(Date when, std::string_view domain, double seconds, std::string_view user = "tester") {
        // Two calls that fall in the same minute for the same domain get the same stamp and
        // therefore add to one row.
        insertUsage(browser, "stats", "domain", shared::minuteStamp(when), domain, seconds, user);
    }
    void strictWebsite(Date when, std::string_view domain, double seconds, std::string_view user = "tester") {
        insertUsage(browser, "statsStrict", "domain", shared::minuteStamp(when), domain, seconds, user);
    }
    void app(Date when, std::string_view key, double seconds, std::string_view user = "tester") {
        insertUsage(helper, "statsApp", "file", shared::minuteStamp(when), key, seconds, user);
    }
    void strictApp(Date when, std::string_view key, double seconds, std::string_view user = "tester") {
        insertUsage(helper, "statsAppStrict", "file", shared::minuteStamp(when), key, seconds, user);
    }
    // `count` consecutive minutes from `first`, `seconds` each.
    void appMinutes(Date first, int count, std::string_view key, double seconds = 60) {
        // Minute i starts 60·i seconds after first. For example, count 3 writes rows at first,
        // first+60 and first+120, with 60 seconds each by default.
        for (int i = 0; i < count; ++i) app(first.plusSeconds(60.0 * i), key, seconds);
    }

    // Values are bound to the ? placeholders in order. A failure fails the test and reports both
    // the SQL and the database's reason.
    static void run(const std::shared_ptr<shared::Database>& database, std::string_view sql,
                    const std::vector<shared::SqlValue>& values = {}) {
        auto result = database->run(sql, values);
        ASSERT_TRUE(result.ok()) << sql << ": " << result.reason().message;
    }

    std::shared_ptr<shared::Database> helper;
    std::shared_ptr<shared::Database> browser;

private:
    // The primary key on (date, item) is the conflict that insertUsage's upsert relies on in order
    // to add seconds.
    static constexpr std::string_view kHelperTables[] = {
        R"(CREATE TABLE IF NOT EXISTS "statsApp" ("date" REAL NOT NULL, "file" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "file")))",
        R"(CREATE TABLE IF NOT EXISTS "statsTitle" ("date" REAL NOT NULL, "title" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "title")))",
        R"(CREATE TABLE IF NOT EXISTS "statsAppStrict" ("date" REAL NOT NULL, "file" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "file")))",
        R"(CREATE TABLE IF NOT EXISTS "statsTitleStrict" ("date" REAL NOT NULL, "title" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "title")))",
        R"(CREATE TABLE IF NOT EXISTS "statsBlocked" ("date" REAL NOT NULL, "file" TEXT NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "file")))",
        R"(CREATE TABLE IF NOT EXISTS "statsBlockedTime" ("date" REAL NOT NULL, "break" REAL NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "break")))",
    };
    // Of the browser tables, only "stats" gives user a default value, 'Unknown'.
    static constexpr std::string_view kBrowserTables[] = {
        R"(CREATE TABLE IF NOT EXISTS "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL DEFAULT 'Unknown', PRIMARY KEY ("date", "domain")))",
        R"(CREATE TABLE IF NOT EXISTS "statsTitle" ("date" REAL NOT NULL, "title" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "title")))",
        R"(CREATE TABLE IF NOT EXISTS "statsStrict" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "domain")))",
        R"(CREATE TABLE IF NOT EXISTS "statsTitleStrict" ("date" REAL NOT NULL, "title" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "title")))",
        R"(CREATE TABLE IF NOT EXISTS "statsBlocked" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "domain")))",
    };

    // When opening fails, this records a test failure and returns nullptr instead of a database.
    std::shared_ptr<shared::Database> open(std::string_view name) {
        auto opened = shared::Database::open(folder_ / name, shared::Database::Access::readWriteCreate);
        EXPECT_TRUE(opened.ok()) << opened.reason();
        return opened ? std::move(opened).value() : nullptr;
    }

    // Adds to the row of the same minute and item, as the writers do.
    static void insertUsage(const std::shared_ptr<shared::Database>& database, std::string_view table,
                            std::string_view item, double date, std::string_view key, double seconds,
                            std::string_view user) {
        // The table and item names are pasted into the SQL text, while the values are bound. When
        // the (date, item) key already exists, only seconds grows: 20 s and then 30 s for the same
        // minute and domain leave one row of 50 s, still carrying the first call's user.
        const std::string sql =
            "INSERT INTO \"" + std::string(table) + "\" (date, " + std::string(item) +
            ", seconds, user) VALUES (?, ?, ?, ?) ON CONFLICT DO UPDATE SET seconds = seconds + excluded.seconds";
        run(database, sql, {date, std::string(key), seconds, std::string(user)});
    }

    // root_ owns the temporary directory for the fixture's whole lifetime, and folder_ is set
    // inside it by the constructor.
    TempRoot root_;
    std::filesystem::path folder_;
};

}  // namespace stillmoor::testing
