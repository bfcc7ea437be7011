/*
 * Benchmarks of one block engine run over an agent whose platform services are all fakes, so the
 * time measured is the engine's own work on a large in-memory document. Each benchmark builds a
 * BenchAgent, loads a document of 100 blocks into the agent state and calls runBlockEngine
 * repeatedly, reading the published output snapshot after each run. The variants differ only in
 * what surrounds the run: nothing, two snapshots still held, or half a year of stored statistics
 * with weekly budgets.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "app/agent/agent_state.h"
#include "app/engine/block_engine.h"
#include "bench/statistics_fixture.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_notifier.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/fake_safari_services.h"
#include "platform/fake/fake_session.h"
#include "platform/fake/fake_user_defaults.h"
#include "platform/fake/fake_window_list.h"
#include "platform/fake/fake_workspace.h"
#include "platform/local_calendar.h"

namespace stillmoor {
namespace {

// An agent wired to fakes. Its root is never created, so the marker checks find nothing and
// write nothing, and without a database the document stays in memory.
struct BenchAgent {
    explicit BenchAgent(Date now = *platform::local_calendar::date(2026, 3, 4, 12, 0, 3))  // a Wednesday
        : clock(now),
          paths(std::filesystem::temp_directory_path() / "stillmoor-engine-bench-absent", "bench"),
          state(agent::PlatformServices{.clock = clock,
                                        .paths = paths,
                                        .fileSystem = platform::realFileSystem(),
                                        .session = session,
                                        .workspace = workspace,
                                        .processes = processes,
                                        .notifier = notifier,
                                        .alerts = alerts,
                                        .dispatch = dispatch,
                                        .standardDefaults = standardDefaults,
                                        .sharedDefaults = sharedDefaults,
                                        .safari = safari,
                                        .windows = windows,
                                        .console = console}) {}

    platform::FakeClock clock;
    platform::Paths paths;
    platform::FakeSession session;
    platform::FakeWorkspace workspace;
    platform::FakeProcesses processes;
    platform::FakeNotifier notifier;
    platform::FakeAlerts alerts;
    platform::FakeDispatch dispatch;
    platform::FakeUserDefaults standardDefaults;
    platform::FakeUserDefaults sharedDefaults;
    platform::FakeSafariServices safari;
    platform::FakeWindowList windows;
    std::ostringstream console;
    // Declared last so that every fake passed by reference in the constructor is already built
    // when AgentState is constructed; moving it above them would hand it unconstructed objects.
    agent::AgentState state;
};

// 100 running blocks, a quarter each continuous, scheduled (an entry per weekday), window-locked and
// delay-locked, each with 100 websites and 100 application entries.
shared::Settings benchDocument() {
    shared::Settings settings;
    for (int b = 0; b < 100; ++b) {
        shared::Block block = shared::makeDefaultBlock();
        block.enabled = "true";
        block.startTime = "2026,2,1,8,0";
        const std::string tag = "block" + std::to_string(b);
        for (int e = 0; e < 100; ++e) block.web.push_back("site" + std::to_string(e) + "." + tag + ".example.com");
        for (int e = 0; e < 100; ++e) {
            // e % 4 cycles through the four entry kinds, so entry 5 of block 2 becomes
            // "folder:/Users/bench/Folder5.block2:com.example.item5".
            static constexpr const char* kPrefixes[] = {"app:Game", "folder:/Users/bench/Folder", "file:tool",
                                                        "title:Title"};
            block.apps.push_back(std::string(kPrefixes[e % 4]) + std::to_string(e) + "." + tag + ":com.example.item" +
                                 std::to_string(e));
        }
        // b % 4 picks the kind: blocks 0, 4, 8 and so on stay continuous, blocks 1, 5 and so on
        // are scheduled, blocks 2, 6 and so on are window-locked, and blocks 3, 7 and so on are
        // delay-locked, 25 of each.
        switch (b % 4) {
            case 0:
                break;
            case 1:
                block.type = "scheduled";
                for (int day = 0; day < 7; ++day) {
                    const std::string d = std::to_string(day);
                    // Seven entries, one for each day 0 through 6, each running from 8,30 to 18,0.
                    block.schedule.push_back({std::to_string(b), d + ",8,30", d + ",18,0", "none"});
                }
                break;
            case 2:
                block.lock = "window";
                block.window = "lock@9,0@17,0@12345";
                break;
            case 3:
                block.lock = "delay,10,m,false,delay,2026,3,4,12,30,20";
                break;
        }
        settings.blocks["Block " + std::to_string(b)] = block;
    }
    return settings;
}

void BM_EngineRun(benchmark::State& bench) {
    // Set before BenchAgent is built, because its default date is read through the local calendar.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    BenchAgent agent;
    agent.state.currentSettings.replace(benchDocument());
    for (auto _ : bench) {
        engine::runBlockEngine(agent.state, engine::EngineRunReason::requested);
        benchmark::DoNotOptimize(agent.state.outputs.current());
    }
    // Taken from the last run's snapshot after the loop, so the counters cost nothing inside the
    // timed iterations.
    auto outputs = agent.state.outputs.current();
    bench.counters["blockedApps"] = static_cast<double>(outputs->blockedApps.size());
    bench.counters["locked"] = outputs->anyBlockLocked ? 1 : 0;
}
BENCHMARK(BM_EngineRun)->Unit(benchmark::kMicrosecond);

// The same while readers still hold the last two snapshots, so no earlier storage can be reused
// and every list entry is allocated afresh.
void BM_EngineRunWithHeldSnapshots(benchmark::State& bench) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    BenchAgent agent;
    agent.state.currentSettings.replace(benchDocument());
    std::shared_ptr<const agent::EngineOutputs> older;
    std::shared_ptr<const agent::EngineOutputs> newer;
    for (auto _ : bench) {
        engine::runBlockEngine(agent.state, engine::EngineRunReason::requested);
        // After each run, newer holds this run's snapshot and older holds the previous one, so
        // both stay referenced while the next run builds a third.
        older = std::exchange(newer, agent.state.outputs.current());
    }
}
BENCHMARK(BM_EngineRunWithHeldSnapshots)->Unit(benchmark::kMicrosecond);

// The same blocks over half a year of statistics, 20 of them (a fifth of each kind) on a weekly
// budget that counts from Monday 0:00; a quarter of their websites are visited in the files.
void BM_EngineRunWeeklyBudgets(benchmark::State& bench) {
    // Argument 0 selects the heavy statistics and argument 1 the realistic ones, matching the
    // label set at the end.
    auto& statistics = bench.range(0) == 0 ? bench::heavyStatistics() : bench::realisticStatistics();
    // The agent's clock starts three seconds after the statistics' own clock, so the recorded data
    // all lies in the past.
    BenchAgent agent(statistics.clock.now().plusSeconds(3));
    agent.state.databases.helper.store(statistics.helper);
    agent.state.databases.browser.store(statistics.browser);
    shared::Settings settings = benchDocument();
    int budgets = 0;
    for (auto& [name, block] : settings.blocks) {
        block.startTime = "2024,1,1,0,0";
        // Every block gets the early start time first. Only every fifth block in the map's name
        // order then goes on to get a budget, which gives 20 of the 100 blocks.
        if (budgets++ % 5 != 0) continue;
        block.breaks = "allowance,600,m,week,1,0,0";
        for (auto& schedule : block.schedule) schedule.breaks = block.breaks;
        for (int e = 0; e < 25; ++e)
            block.web.edit()[static_cast<std::size_t>(4 * e)] = "site" + std::to_string(e) + ".com";
    }
    agent.state.currentSettings.replace(std::move(settings));
    for (auto _ : bench) {
        // Each timed run reads the helper and browser statistics stored above, on top of the same
        // document work as BM_EngineRun.
        engine::runBlockEngine(agent.state, engine::EngineRunReason::newMinute);
        benchmark::DoNotOptimize(agent.state.outputs.current());
    }
    bench.SetLabel(bench.range(0) == 0 ? "heavy" : "realistic");
}
BENCHMARK(BM_EngineRunWeeklyBudgets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor
