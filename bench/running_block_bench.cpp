// What a running block of 1.1 million websites adds to the agent at rest, in a 20 MiB document whose
// block "Big" holds them, as a user keeps an imported hosts list. BM_RunningLargeBlock: the real
// agent's VmRSS at rest with Big stopped, after `-start Big`, and that of a second agent started on
// the document with Big already running (its start trims what the load freed, so no save's leftovers
// count). BM_RunningLargeBlockHeap: the engine runs, the Safari publication and its suite file in
// this process, the heap in use (mallinfo2) and VmRSS before and after Big starts, each figure taken
// after the freed memory was handed back.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/agent/engine_outputs.h"
#include "app/browsers/safari_publisher.h"
#include "app/engine/block_engine.h"
#include "app/stats/stats_context.h"
#include "bench/smoke.h"
#include "platform/fake/fake_clock.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "shared/block_list_info.h"
#include "shared/shared_defaults_keys.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/fake_agent.h"
#include "tests/support/local_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/process_figures.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench::running_block {
namespace {

namespace keys = shared::shared_defaults;

constexpr double kMegabyte = 1024.0 * 1024.0;

// The websites of Big: 1.1 million of 16 characters, about 20 MiB as the document stores them.
int websites() { return fullOr(1'100'000, 2'000); }

// Big and a small block beside it; Big running since a month when `running`.
shared::Settings largeBlockDocument(bool running) {
    shared::Settings settings;
    shared::Block big = shared::makeDefaultBlock();
    std::vector<std::string> web;
    web.reserve(static_cast<std::size_t>(websites()));
    char site[32];
    for (int i = 0; i < websites(); ++i) {
        std::snprintf(site, sizeof site, "w%07d.example", i);
        web.emplace_back(site);
    }
    big.web = std::move(web);
    if (running) {
        big.enabled = "true";
        big.startTime = "2026,2,1,8,0";
    }
    settings.blocks["Big"] = std::move(big);
    shared::Block work = shared::makeDefaultBlock();
    work.web = {"news.example"};
    settings.blocks["Work"] = std::move(work);
    return settings;
}

// How many websites the suite's records list for Big; absent while they cannot be read.
std::optional<std::size_t> publishedForBig(const platform::UserDefaults& suite) {
    auto text = suite.string(keys::kBlockListInfoKey);
    auto blocks = text ? shared::decodeBlockListInfo(*text) : std::nullopt;
    if (!blocks || !blocks->contains("Big")) return std::nullopt;
    return blocks->at("Big").blockList.size();
}

// A real agent in a root of its own on the stored document.
class RestingAgent {
public:
    explicit RestingAgent(const shared::Settings& document) {
        if (!testing::installRoot(root_.path())) {
            failure_ = "the root could not be installed";
            return;
        }
        if (!testing::storeSettings(root_.path(), document, true)) {
            failure_ = "the document could not be stored";
            return;
        }
        agent_ =
            std::make_unique<testing::ChildProcess>(testing::blockerExecutable(), std::vector<std::string>{"-agent"},
                                                    environment(), root_.path() / "agent.log");
        suite_ = platform::openUserDefaults(root_.paths(platform::currentLoginName()), platform::kAppGroupSuite);
        if (!suite_) failure_ = "the suite could not be opened";
    }
    ~RestingAgent() {
        if (agent_ && agent_->signal(SIGTERM)) (void)agent_->waitForExit(testing::kPatience);
    }
    RestingAgent(const RestingAgent&) = delete;
    RestingAgent& operator=(const RestingAgent&) = delete;

    const std::string& failure() const { return failure_; }

    // Waits until the suite lists `count` websites for Big, then for the agent to rest; its VmRSS in
    // MB then, absent (with the failure said) when the records never came.
    std::optional<double> restingWith(std::size_t count) {
        if (!failure_.empty()) return std::nullopt;
        // Looked at twice a second: each look reads the whole text.
        const bool listed = testing::pollUntil(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                return publishedForBig(*suite_) == count;
            },
            std::chrono::minutes(5));
        if (!listed) {
            failure_ = "Big was not published with " + std::to_string(count) + " websites: " + agent_->output();
            return std::nullopt;
        }
        std::this_thread::sleep_for(fullOr<std::chrono::seconds>(std::chrono::seconds(15), std::chrono::seconds(1)));
        return static_cast<double>(testing::residentNow(agent_->pid())) / kMegabyte;
    }

    bool start(const std::string& name) {
        const auto run = testing::runProgram(testing::blockerExecutable(), {"-start", name}, environment(),
                                             root_.path() / "client.log", std::chrono::minutes(5));
        if (run.status == 0) return true;
        failure_ = "-start " + name + " failed: " + run.output;
        return false;
    }

private:
    std::map<std::string, std::string> environment() const {
        return {{"STILLMOOR_ROOT", root_.path().string()},
                {"STILLMOOR_UPDATE_URL", noUpdateSite_.address()},
                {"STILLMOOR_DEVICE_ACTIONS", "print"}};
    }

    testing::TempRoot root_;
    testing::RefusingPort noUpdateSite_;
    std::unique_ptr<testing::ChildProcess> agent_;
    std::unique_ptr<platform::UserDefaults> suite_;
    std::string failure_;
};

void BM_RunningLargeBlock(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(websites());
    for (auto _ : state) {
        std::optional<double> stopped;
        std::optional<double> started;
        {
            RestingAgent agent(largeBlockDocument(false));
            stopped = agent.restingWith(0);
            if (stopped && agent.start("Big")) started = agent.restingWith(count);
            if (!started) return state.SkipWithError(agent.failure().c_str());
        }
        RestingAgent loaded(largeBlockDocument(true));
        const auto running = loaded.restingWith(count);
        if (!running) return state.SkipWithError(loaded.failure().c_str());
        state.SetIterationTime(1);
        state.counters["rss_stopped_MB"] = *stopped;
        state.counters["rss_started_MB"] = *started;
        state.counters["rss_running_at_start_MB"] = *running;
        state.counters["added_by_start_MB"] = *started - *stopped;
        state.counters["added_running_MB"] = *running - *stopped;
    }
}
BENCHMARK(BM_RunningLargeBlock)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// What the allocator holds for the process: in use, and the resident memory; freed memory handed
// back first.
struct HeapFigures {
    double inUse = 0;
    double resident = 0;
};

HeapFigures heapFigures() {
    malloc_trim(0);
    const auto figures = mallinfo2();
    return {static_cast<double>(figures.uordblks + figures.hblkhd) / kMegabyte,
            static_cast<double>(testing::residentNow(static_cast<int>(::getpid()))) / kMegabyte};
}

void BM_RunningLargeBlockHeap(benchmark::State& state) {
    for (auto _ : state) {
        testing::FakeAgent agent;
        platform::FakeMonotonicClock monotonic;
        auto suite =
            platform::openUserDefaults(agent.paths, platform::kAppGroupSuite, platform::realFileSystem(), monotonic);
        if (!suite) return state.SkipWithError("the suite could not be opened");
        browsers::SafariPublication publication;
        agent.setSettings(largeBlockDocument(false));
        // The engine's run and the publications of the seconds after it, until the suite's file settled.
        auto rest = [&] {
            engine::runBlockEngine(*agent.state, engine::EngineRunReason::requested);
            auto context = stats::statsContext(*agent.state);
            for (int second = 0; second < 3; ++second) {
                browsers::publishSharedDefaults({context.clock, context.paths, context.currentSettings,
                                                 context.databases, context.usageAccumulators, *suite, context.console},
                                                agent.state->outputs, publication);
                monotonic.advance(std::chrono::seconds(2));
            }
        };
        rest();
        const auto stopped = heapFigures();
        agent.state->currentSettings.update([](shared::Settings& settings) {
            settings.blocks.at("Big").enabled = "true";
            settings.blocks.at("Big").startTime = "2026,2,1,8,0";
        });
        rest();
        const auto running = heapFigures();
        if (publishedForBig(*suite) != static_cast<std::size_t>(websites()))
            return state.SkipWithError("Big was not published");
        if (!agent.console.str().empty()) return state.SkipWithError(agent.console.str().c_str());
        state.SetIterationTime(1);
        state.counters["heap_stopped_MB"] = stopped.inUse;
        state.counters["heap_added_MB"] = running.inUse - stopped.inUse;
        state.counters["rss_added_MB"] = running.resident - stopped.resident;
    }
}
BENCHMARK(BM_RunningLargeBlockHeap)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace stillmoor::bench::running_block
