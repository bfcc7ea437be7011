#pragma once

// Statistics files of half a year for the usage and engine benchmarks, built once per process.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "app/storage/schema.h"
#include "bench/smoke.h"
#include "bench/sql_check.h"
#include "platform/fake/fake_clock.h"
#include "shared/database.h"
#include "shared/date_helpers.h"
#include "shared/settings.h"
#include "shared/usage_minute_stamp.h"
#include "shared/usage_queries.h"

namespace stillmoor::bench {

inline constexpr int kDays = 180;
inline constexpr double kDay = 86400;

// Which half year the files hold.
enum class StatisticsShape {
    // 30 websites and 15 applications, each used in a third of all minutes: 2.59 M website rows
    // and 1.30 M application rows (in the smoke run one of each).
    heavy,
    // About 1,500 website rows over 400 sites and 500 application rows over 60 applications a day.
    realistic,
    // Today only: 1,000 websites of 2,000 characters, each in its own minute (100 in the smoke run).
    longItems,
};

// Website i is "site<i>.com", every third one visited as "www.site<i>.com/page"; application i is
// a bundle identifier below 12 (heavy) or 48 (realistic), executables counted by path above.
class StatisticsFixture {
public:
    explicit StatisticsFixture(StatisticsShape shape) {
        folder_ =
            std::filesystem::temp_directory_path() / ("stillmoor-bench-" + std::to_string(static_cast<int>(shape)) +
                                                      "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        helper = shared::Database::open(folder_ / "data-helper.db", shared::Database::Access::readWriteCreate).value();
        browser =
            shared::Database::open(folder_ / "data-browser.db", shared::Database::Access::readWriteCreate).value();
        if (!helper->enableWriteAheadLog() || !browser->enableWriteAheadLog()) {
            std::fprintf(stderr, "write-ahead log refused\n");
            std::abort();
        }
        for (const auto& table : storage::helperTables())
            check(helper->run(storage::createTableSql(table)), "helper table");
        for (const char* sql : kBrowserTables) check(browser->run(sql), "browser table");

        // The last day of the file is today; its first minute on the usage time line.
        firstDay_ = std::floor(shared::localSeconds(clock.now()) / kDay) * kDay - (kDays - 1) * kDay;
        switch (shape) {
            case StatisticsShape::heavy:
                fillHeavy();
                break;
            case StatisticsShape::realistic:
                fillRealistic();
                break;
            case StatisticsShape::longItems:
                fillLongItems();
                break;
        }
        checkpoint();
        bytesWithoutIndexes = fileBytes();
        // As the agent's start-up leaves the files.
        for (const auto& index : storage::helperIndexes()) check(helper->run(storage::createIndexSql(index)), "index");
        for (const auto& index : storage::browserIndexes())
            check(browser->run(storage::createIndexSql(index)), "index");
        checkpoint();

        // A block of 50 entries: 25 websites, 5 exceptions, 20 application entries.
        shared::Block block;
        block.enabled = "true";
        for (int i = 0; i < 25; ++i) block.web.push_back("site" + std::to_string(i) + ".com");
        for (int i = 0; i < 5; ++i) block.exceptions.push_back("www.site" + std::to_string(3 * i) + ".com");
        for (int i = 0; i < 12; ++i)
            block.apps.push_back("app:App" + std::to_string(i) + ".app:com.maker.app" + std::to_string(i));
        for (int i = 12; i < 15; ++i) block.apps.push_back("file:tool" + std::to_string(i));
        for (int i = 0; i < 5; ++i)
            block.apps.push_back("app:Gone" + std::to_string(i) + ".app:com.gone.app" + std::to_string(i));
        settings.blocks["Bench"] = block;
    }

    ~StatisticsFixture() {
        helper.reset();
        browser.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    shared::UsageContext usage() const { return shared::UsageContext{clock, &settings, helper, browser, "tester"}; }

    // Local midnight that begins day `day` of the file (0 is the first, kDays - 1 today).
    Date dayStart(int day) const {
        return shared::addingDays(shared::dateAtTime(clock.now(), 0, 0).value(), day - (kDays - 1));
    }

    void checkpoint() {
        check(helper->run("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        check(browser->run("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    }

    // Bytes of both files.
    std::uintmax_t fileBytes() const {
        return std::filesystem::file_size(folder_ / "data-helper.db") +
               std::filesystem::file_size(folder_ / "data-browser.db");
    }

    platform::FakeClock clock{Date::fromSecondsSince1970(1719741600)};  // 2024-06-30 12:00 in Berlin
    // Bytes of both files before the agent's indexes were added.
    std::uintmax_t bytesWithoutIndexes = 0;
    shared::Settings settings;
    std::shared_ptr<shared::Database> helper;
    std::shared_ptr<shared::Database> browser;

private:
    static constexpr const char* kBrowserTables[] = {
        R"(CREATE TABLE IF NOT EXISTS "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL DEFAULT 'Unknown', PRIMARY KEY ("date", "domain")))",
        R"(CREATE TABLE IF NOT EXISTS "statsStrict" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "domain")))",
        R"(CREATE TABLE IF NOT EXISTS "statsBlocked" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "domain")))",
    };

    static std::string website(const char* i) {
        return std::string("CASE WHEN ") + i + " % 3 = 0 THEN 'www.site' || " + i + " || '.com/page' ELSE 'site' || " +
               i + " || '.com' END";
    }
    static std::string application(const char* i, int bundles) {
        return std::string("CASE WHEN ") + i + " < " + std::to_string(bundles) + " THEN 'com.maker.app' || " + i +
               " ELSE '/applications/tool' || " + i + " || '.app/contents/macos/tool' || " + i + " END";
    }
    std::string ranges(int items) const {
        return "WITH RECURSIVE d(d) AS (SELECT 0 UNION ALL SELECT d + 1 FROM d WHERE d < " + std::to_string(kDays - 1) +
               "), m(m) AS (SELECT 0 UNION ALL SELECT m + 1 FROM m WHERE m < 1499), i(i) AS (SELECT 0 UNION ALL "
               "SELECT i + 1 FROM i WHERE i < " +
               std::to_string(items - 1) + ") ";
    }

    // Use in minute m of day d when (m + 7i + d) is a multiple of 3, 5 to 60 seconds.
    void fillHeavy() {
        const std::string used = " FROM d, m, i WHERE m < 1440 AND (m + 7 * i + d) % 3 = 0 ORDER BY 1";
        const std::string columns = "? + d * 86400 + m * 60, ";
        const std::string seconds = ", 5 * (1 + (m + i) % 12), 'tester'";
        const int websites = fullOr(30, 1);
        const int applications = fullOr(15, 1);
        check(browser->run(ranges(websites) + "INSERT INTO stats SELECT " + columns + website("i") + seconds + used,
                           {firstDay_}),
              "websites");
        check(helper->run(ranges(applications) + "INSERT INTO statsApp SELECT " + columns + application("i", 12) +
                              seconds + used,
                          {firstDay_}),
              "applications");
    }

    // Row k of a day (k < 1500) falls in minute k % 1440 on site (31k + d) % 400; application row
    // k (k < 500) in minute 137k % 1440 on application (7k + d) % 60. One row in twenty is another
    // account's.
    void fillRealistic() {
        const std::string day = "? + d * 86400 + ";
        const std::string seconds = "5 * (1 + (m + d) % 12), CASE WHEN m % 20 = 7 THEN 'other' ELSE 'tester' END";
        check(browser->run(ranges(1) + "INSERT INTO stats SELECT " + day + "(m % 1440) * 60, " +
                               website("((31 * m + d) % 400)") + ", " + seconds + " FROM d, m ORDER BY 1, 2",
                           {firstDay_}),
              "websites");
        check(helper->run(ranges(1) + "INSERT INTO statsApp SELECT " + day + "((137 * m) % 1440) * 60, " +
                              application("((7 * m + d) % 60)", 48) + ", " + seconds +
                              " FROM d, m WHERE m < 500 ORDER BY 1, 2",
                          {firstDay_}),
              "applications");
    }

    // Site k is "a" repeated, with a "b" at position k and "x" at the end: near misses of a
    // pattern of many wildcards ending in "b".
    void fillLongItems() {
        const double today = firstDay_ + (kDays - 1) * kDay;
        check(browser->run("BEGIN"), "begin");
        for (int k = 0; k < fullOr(1000, 100); ++k) {
            std::string site(2000, 'a');
            site[static_cast<std::size_t>(k)] = 'b';
            site.back() = 'x';
            check(browser->run("INSERT INTO stats VALUES (?, ?, 30, 'tester')", {today + 60.0 * k, site}), "site");
        }
        check(browser->run("COMMIT"), "commit");
    }

    std::filesystem::path folder_;
    double firstDay_ = 0;
};

inline StatisticsFixture& heavyStatistics() {
    static StatisticsFixture instance(StatisticsShape::heavy);
    return instance;
}

inline StatisticsFixture& realisticStatistics() {
    static StatisticsFixture instance(StatisticsShape::realistic);
    return instance;
}

inline StatisticsFixture& longItemStatistics() {
    static StatisticsFixture instance(StatisticsShape::longItems);
    return instance;
}

// A line of the kernel's status file of the process, in megabytes; 0 where it is missing.
inline double statusMegabytes(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key)) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
    }
    return 0;
}

// The resident memory now, and its peak since resetPeakMemory.
inline double residentMegabytes() { return statusMegabytes("VmRSS:"); }
inline double peakMemoryMegabytes() { return statusMegabytes("VmHWM:"); }

inline void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace stillmoor::bench
