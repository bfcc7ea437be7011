// Usage queries and a top chart over statistics files of realistic size: 180 days of minutes, 30
// websites and 15 applications, each used in a third of the minutes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/stats/chart_request.h"
#include "app/storage/schema.h"
#include "platform/fake/fake_clock.h"
#include "shared/database.h"
#include "shared/date_helpers.h"
#include "shared/usage_minute_stamp.h"
#include "shared/usage_queries.h"

namespace stillmoor {
namespace {

constexpr int kDays = 180;
constexpr int kWebsites = 30;
constexpr int kApplications = 15;
constexpr double kDay = 86400;

constexpr const char* kBrowserTables[] = {
    R"(CREATE TABLE IF NOT EXISTS "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL DEFAULT 'Unknown', PRIMARY KEY ("date", "domain")))",
    R"(CREATE TABLE IF NOT EXISTS "statsStrict" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "seconds" REAL NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "domain")))",
    R"(CREATE TABLE IF NOT EXISTS "statsBlocked" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, "user" TEXT NOT NULL, PRIMARY KEY ("date", "domain")))",
};

void check(const SqlResult& result, const char* what) {
    if (!result.ok()) {
        std::fprintf(stderr, "%s: %s\n", what, result.error->message.c_str());
        std::abort();
    }
}

// Website i is "site<i>.com", every third one visited as "www.site<i>.com/page"; application i is
// a bundle identifier, the last three executables counted by path. Use in minute m of day d when
// (m + 7i + d) is a multiple of 3, 5 to 60 seconds.
class StatisticsFixture {
public:
    StatisticsFixture() {
        folder_ = std::filesystem::temp_directory_path() / ("stillmoor-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        helper = Database::open(folder_ / "data-helper.db", Database::Access::readWriteCreate).database;
        browser = Database::open(folder_ / "data-browser.db", Database::Access::readWriteCreate).database;
        helper->enableWriteAheadLog();
        browser->enableWriteAheadLog();
        for (const auto& table : storage::helperTables()) check(helper->run(storage::createTableSql(table)), "helper table");
        for (const char* sql : kBrowserTables) check(browser->run(sql), "browser table");

        // The last day of the file is today; its first minute on the usage time line.
        firstDay_ = std::floor(localSeconds(clock.now()) / kDay) * kDay - (kDays - 1) * kDay;
        const std::string ranges =
            "WITH RECURSIVE d(d) AS (SELECT 0 UNION ALL SELECT d + 1 FROM d WHERE d < " + std::to_string(kDays - 1) +
            "), m(m) AS (SELECT 0 UNION ALL SELECT m + 1 FROM m WHERE m < 1439), i(i) AS (SELECT 0 UNION ALL SELECT i "
            "+ 1 FROM i WHERE i < ?) ";
        const std::string used = " FROM d, m, i WHERE (m + 7 * i + d) % 3 = 0 ORDER BY 1";
        const std::string seconds = "5 * (1 + (m + i) % 12)";
        const std::string date = "? + d * 86400 + m * 60";
        check(browser->run(ranges + "INSERT INTO stats SELECT " + date +
                               ", CASE WHEN i % 3 = 0 THEN 'www.site' || i || '.com/page' ELSE 'site' || i || '.com' END, " +
                               seconds + ", 'tester'" + used,
                           {std::int64_t{kWebsites - 1}, firstDay_}),
              "websites");
        check(helper->run(ranges + "INSERT INTO statsApp SELECT " + date +
                              ", CASE WHEN i < 12 THEN 'com.maker.app' || i ELSE '/applications/tool' || i || "
                              "'.app/contents/macos/tool' || i END, " +
                              seconds + ", 'tester'" + used,
                          {std::int64_t{kApplications - 1}, firstDay_}),
              "applications");

        // A block of 50 entries: 25 websites, 5 exceptions, 20 application entries.
        Block block;
        block.enabled = "true";
        for (int i = 0; i < 25; ++i) block.web.push_back("site" + std::to_string(i) + ".com");
        for (int i = 0; i < 5; ++i) block.exceptions.push_back("www.site" + std::to_string(3 * i) + ".com");
        for (int i = 0; i < 12; ++i) block.apps.push_back("app:App" + std::to_string(i) + ".app:com.maker.app" + std::to_string(i));
        for (int i = 12; i < 15; ++i) block.apps.push_back("file:tool" + std::to_string(i));
        for (int i = 0; i < 5; ++i) block.apps.push_back("app:Gone" + std::to_string(i) + ".app:com.gone.app" + std::to_string(i));
        settings.blocks["Bench"] = block;
    }

    ~StatisticsFixture() {
        helper.reset();
        browser.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    UsageContext usage() const { return UsageContext{clock, &settings, helper, browser, "tester"}; }

    // Local midnight that begins day `day` of the file (0 is the first, kDays - 1 today).
    Date dayStart(int day) const {
        return addingDays(dateAtTime(clock.now(), 0, 0).value(), day - (kDays - 1));
    }

    platform::FakeClock clock{Date::fromSecondsSince1970(1719741600)};  // 2024-06-30 12:00 in Berlin
    Settings settings;
    std::shared_ptr<Database> helper;
    std::shared_ptr<Database> browser;

private:
    std::filesystem::path folder_;
    double firstDay_ = 0;
};

StatisticsFixture& fixture() {
    static StatisticsFixture instance;
    return instance;
}

void BM_BlockUsageOneDay(benchmark::State& state) {
    auto& f = fixture();
    const UsageContext context = f.usage();
    const Date start = f.dayStart(100);
    std::int64_t seconds = 0;
    for (auto _ : state) benchmark::DoNotOptimize(seconds = blockUsage(context, "Bench", "all", start, addingDays(start, 1)));
    state.counters["seconds"] = static_cast<double>(seconds);
}
BENCHMARK(BM_BlockUsageOneDay)->Unit(benchmark::kMillisecond);

void BM_BlockUsageOneDayOwnAccount(benchmark::State& state) {
    auto& f = fixture();
    const UsageContext context = f.usage();
    const Date start = f.dayStart(100);
    for (auto _ : state) benchmark::DoNotOptimize(blockUsage(context, "Bench", "custom", start, addingDays(start, 1)));
}
BENCHMARK(BM_BlockUsageOneDayOwnAccount)->Unit(benchmark::kMillisecond);

void BM_BlockUsageOneWeek(benchmark::State& state) {
    auto& f = fixture();
    const UsageContext context = f.usage();
    const Date start = f.dayStart(100);
    for (auto _ : state) benchmark::DoNotOptimize(blockUsage(context, "Bench", "all", start, addingDays(start, 7)));
}
BENCHMARK(BM_BlockUsageOneWeek)->Unit(benchmark::kMillisecond);

void BM_SessionsOneDay(benchmark::State& state) {
    auto& f = fixture();
    const UsageContext context = f.usage();
    const Date start = f.dayStart(100);
    for (auto _ : state) benchmark::DoNotOptimize(continuousBlockUsage(context, "Bench", start, addingDays(start, 1), 25));
}
BENCHMARK(BM_SessionsOneDay)->Unit(benchmark::kMillisecond);

// One chart over the 30 days that begin on day 150 of the file.
void runChart(benchmark::State& state, std::string_view chart, std::string_view options) {
    auto& f = fixture();
    const stats::ChartContext context{&f.settings, nullptr, nullptr, f.helper, f.browser};
    const Date start = f.dayStart(150);
    const std::string from = std::to_string(static_cast<std::int64_t>(start.secondsSince1970()));
    const std::string to = std::to_string(static_cast<std::int64_t>(addingDays(start, 30).secondsSince1970()));
    std::size_t length = 0;
    for (auto _ : state) {
        auto answer = stats::buildStatisticsChart(context, chart, options, "all", from, to);
        length = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["bytes"] = static_cast<double>(length);
}

void BM_WebTop10ThirtyDays(benchmark::State& state) { runChart(state, "web-top10", "all"); }
BENCHMARK(BM_WebTop10ThirtyDays)->Unit(benchmark::kMillisecond);

void BM_AppTop10ThirtyDays(benchmark::State& state) { runChart(state, "app-top10", "all"); }
BENCHMARK(BM_AppTop10ThirtyDays)->Unit(benchmark::kMillisecond);

void BM_WebSearchThirtyDays(benchmark::State& state) { runChart(state, "web-search-domain", "site1"); }
BENCHMARK(BM_WebSearchThirtyDays)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor
