// Opening a statistics file of half a year (bench/statistics_fixture.h) for writing, as the agent
// does at start and a browser relay at its start: with no log beside it, and beside a log that holds
// pages, through which the file is read whole first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "bench/statistics_fixture.h"
#include "platform/file_system.h"
#include "shared/database_reopening.h"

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
        auto opened = shared::openDatabase(platform::realFileSystem(), file, shared::Database::Access::readWrite,
                                           fixture.clock.now(), console);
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

}  // namespace
}  // namespace stillmoor::bench
