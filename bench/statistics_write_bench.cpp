// The once-a-minute write of the usage gathered in memory into "data-helper.db": a working minute's
// counts, the file in write-ahead-log mode on the disk the agent would use. The agent's writer
// stores the minute in one transaction; beside it, the same statements each committed on its own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "app/agent/usage_accumulators.h"
#include "app/stats/statistics_writer.h"
#include "app/storage/current_settings.h"
#include "app/storage/schema.h"
#include "bench/smoke.h"
#include "bench/sql_check.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_user_defaults.h"
#include "shared/statistics_rows.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::bench {
namespace {

// A minute's counts: Arg applications used, a quarter of them also counted as strict use, two
// blocked-time categories and one blocked launch.
void gather(agent::UsageAccumulators& accumulators, int applications, double now) {
    for (int i = 0; i < applications; ++i) {
        accumulators.addAppUsage("com.maker.app" + std::to_string(i), 5);
        if (i % 4 == 0) accumulators.addStrictAppUsage("com.maker.app" + std::to_string(i), 5);
    }
    accumulators.addBlockedTime(0.0, 40);
    accumulators.addBlockedTime(3.0, 20);
    accumulators.appendBlockedApp("com.maker.game", now);
}

// The rows of `batch` through `statements`, each statement committed by itself when they are the
// connection's own.
void writeEachRow(shared::SqlStatements& statements, const agent::UsageBatch& batch, double stamp) {
    for (const auto& [key, times] : batch.blockedApps) {
        for (double time : times) check(shared::insertEvent(statements, shared::kBlockedAppTable, time, key, "tester"));
    }
    for (const auto& [category, seconds] : batch.blockedTime)
        check(shared::addUsageSeconds(statements, shared::kBlockedTimeTable, stamp, category, seconds, "tester"));
    for (const auto& [key, seconds] : batch.appUsage)
        check(shared::addUsageSeconds(statements, shared::kAppUsageTable, stamp, key, seconds, "tester"));
    for (const auto& [key, seconds] : batch.strictAppUsage)
        check(shared::addUsageSeconds(statements, shared::kStrictAppUsageTable, stamp, key, seconds, "tester"));
}

void minuteWrites(benchmark::State& state, bool oneTransaction) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("stillmoor-write-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    {
        platform::Paths paths(folder, "tester");
        storage::Databases databases;
        auto opened = shared::Database::open(folder / "data-helper.db", shared::Database::Access::readWriteCreate);
        if (!opened || !opened.value()->enableWriteAheadLog()) {
            state.SkipWithError("no statistics file");
            return;
        }
        auto helper = std::move(opened).value();
        for (const auto& table : storage::helperTables())
            check(helper->run(storage::createTableSql(table)), "helper table");
        databases.helper.store(helper);
        storage::CurrentSettings currentSettings;
        shared::Settings settings;
        settings.settings.statsEnabled = "true";
        currentSettings.replace(settings);
        agent::UsageAccumulators accumulators;
        platform::FakeUserDefaults sharedDefaults;
        platform::FakeClock clock{Date::fromSecondsSince1970(1719741600)};
        std::ostringstream console;
        const stats::StatsContext context{clock,        paths,          currentSettings, databases,
                                          accumulators, sharedDefaults, console};

        const auto applications = static_cast<int>(state.range(0));
        for (auto _ : state) {
            gather(accumulators, applications, clock.now().secondsSince1970());
            clock.advance(60);
            if (oneTransaction) {
                stats::writeStatsToDatabase(context);
            } else {
                writeEachRow(*helper, accumulators.take(), shared::minuteStamp(clock.now()));
            }
        }
        if (!accumulators.take().empty()) state.SkipWithError("a minute was not written");
        state.counters["rows"] = applications + (applications + 3) / 4 + 2 + 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void BM_MinuteStatisticsWrite(benchmark::State& state) { minuteWrites(state, true); }
BENCHMARK(BM_MinuteStatisticsWrite)->Apply(sizes<10, 60>)->Unit(benchmark::kMillisecond);

void BM_MinuteStatisticsWriteCommittingEachStatement(benchmark::State& state) { minuteWrites(state, false); }
BENCHMARK(BM_MinuteStatisticsWriteCommittingEachStatement)->Apply(sizes<10, 60>)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::bench
