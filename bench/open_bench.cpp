// Opening a statistics file of half a year (bench/statistics_fixture.h) for writing, as a browser
// relay does at its start: with no log beside it, and beside a log that holds pages and that the
// agent's connection holds, which it takes as it is. The agent's look at such a log before it opens
// the file, on its check queue: the file read whole with it. And the agent's opening of
// "data-app.db" at its largest row beside a log that holds pages, read whole with it, each index
// against its table.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "app/storage/schema.h"
#include "bench/statistics_fixture.h"
#include "platform/fake/fake_clock.h"
#include "platform/file_system.h"
#include "platform/read_limits.h"
#include "shared/database_file_names.h"
#include "shared/database_reopening.h"
#include "shared/stored_settings_value.h"

namespace stillmoor::bench {
namespace {

void openStatisticsFile(benchmark::State& state) {
    auto& fixture = heavyStatistics();
    const bool besideALog = state.range(0) != 0;
    // The fixture's connection stays open, as the agent's does while a relay starts.
    fixture.checkpoint();
    if (besideALog) {
        check(fixture.browser->run("INSERT OR REPLACE INTO stats VALUES (0, 'log.example', 1, 'tester')"), "row");
    }
    const auto file = fixture.browser->file();
    std::ostringstream console;
    for (auto _ : state) {
        // The log is taken as it is: the agent holds it (asked of its shared memory, which the bench's
        // own connection holds in this process).
        auto opened = shared::openDatabase(platform::realFileSystem(), file, shared::Database::Access::readWrite,
                                           fixture.clock.now(), console, shared::StatisticsLog::settled);
        if (!opened) {
            state.SkipWithError(opened.reason().c_str());
            break;
        }
        check(opened.value()->run("SELECT count(*) FROM sqlite_master"), "first read");
    }
    if (!console.str().empty()) state.SkipWithError("the log was set aside");
    state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    state.SetLabel(besideALog ? "beside a log" : "no log");
}
BENCHMARK(openStatisticsFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void lookAtStatisticsLog(benchmark::State& state) {
    auto& fixture = heavyStatistics();
    fixture.checkpoint();
    check(fixture.browser->run("INSERT OR REPLACE INTO stats VALUES (0, 'log.example', 1, 'tester')"), "row");
    const auto file = fixture.browser->file();
    std::ostringstream console;
    shared::CheckStopper stopper;
    for (auto _ : state) {
        const auto look = shared::lookAtLog(platform::realFileSystem(), file, fixture.clock.now(), console, stopper);
        if (look.answer.verdict != shared::CheckVerdict::whole) {
            state.SkipWithError(look.answer.words.c_str());
            break;
        }
    }
    state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(lookAtStatisticsLog)->Unit(benchmark::kMillisecond);

void openSettingsFileAtItsLargestRow(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("stillmoor-open-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const auto file = folder / shared::kAppDatabaseFile;
    {
        // The agent's connection stays open, its log holding the pages of a save since the last
        // copy into the file.
        auto agent = shared::Database::open(file, shared::Database::Access::readWriteCreate).value();
        agent->setLongestValue(static_cast<std::int64_t>(platform::read_limits::kSettingsRow));
        if (!agent->enableWriteAheadLog()) state.SkipWithError("write-ahead log refused");
        check(agent->run(storage::createTableSql(storage::settingsTable())), "table");
        check(agent->run("INSERT INTO settings (key, value) VALUES ('settings', ?)",
                         {std::string(shared::kLargestStoredSettingsValue, 'a')}),
              "largest row");
        check(agent->run("PRAGMA wal_checkpoint(PASSIVE)"), "checkpoint");
        check(agent->run("INSERT INTO settings (key, value) VALUES ('other', 'x')"), "row in the log");
        platform::FakeClock clock{Date::fromSecondsSince1970(1719741600)};
        std::ostringstream console;
        for (auto _ : state) {
            auto opened = shared::openDatabase(platform::realFileSystem(), file, shared::Database::Access::readWrite,
                                               clock.now(), console);
            if (!opened) {
                state.SkipWithError(opened.reason().c_str());
                break;
            }
        }
        if (!console.str().empty()) state.SkipWithError("the log was set aside");
        state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(openSettingsFileAtItsLargestRow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::bench
