// The settings page's saves into one large block, as a user keeps a hosts-style list of hundreds
// of thousands of domains: documents of 5 and 20 MiB whose block "Big" holds 275,000 or 1.1 million
// websites, saved into over HTTP as the page saves, against the real agent. Each save's processor
// time in the agent (one website added, one removed, an exception added, the block renamed) beside
// its floor, the agent's time for `-add Web -web ...` on the command line in the same document (a
// change of a small block, which encodes and stores the whole document once); and what the agent
// holds in memory with the page open, after ten such saves, and 30 seconds after the page closed:
// its resident memory and what malloc has in use (told by bench/helpers/malloc_figures.cpp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/agent_over_http.h"
#include "bench/smoke.h"
#include "tests/support/poll.h"
#include "tests/support/process_figures.h"

namespace stillmoor::bench::large_block {
namespace {

using namespace std::chrono_literals;
using over_http::AgentOverHttp;
using over_http::median;

constexpr double kMegabyte = 1024.0 * 1024.0;

// A website of 16 characters, as a hosts-style list holds them: 19 bytes in the document.
std::string website(int number) {
    char text[32];
    std::snprintf(text, sizeof text, "w%07d.example", number);
    return text;
}

// The block "Big" with `websites` websites, and the small block "Web" the floor changes.
shared::Settings largeBlockDocument(int websites) {
    shared::Settings settings;
    auto& big = settings.blocks["Big"] = shared::makeDefaultBlock();
    big.exceptions = {std::string(shared::kLocalFilesException)};
    std::vector<std::string> web;
    web.reserve(static_cast<std::size_t>(websites));
    for (int i = 0; i < websites; ++i) web.push_back(website(i));
    big.web = std::move(web);
    settings.blocks["Web"] = shared::makeDefaultBlock();
    settings.blocks["Web"].web = {"first.example"};
    return settings;
}

// What malloc holds in the agent, as the preloaded helper tells it on asking.
class MallocFigures {
public:
    explicit MallocFigures(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }
    ~MallocFigures() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    MallocFigures(const MallocFigures&) = delete;
    MallocFigures& operator=(const MallocFigures&) = delete;

    // What malloc has in use in process `pid`, in bytes; absent when the helper did not answer.
    std::optional<double> inUse(int pid) {
        const auto ask = folder_ / (std::to_string(pid) + ".ask");
        const auto figures = folder_ / (std::to_string(pid) + ".figures");
        if (!testing::pollUntil([&] { return std::filesystem::exists(ask); }, 10s)) return std::nullopt;
        {
            std::ofstream asking(ask);
            asking << '\n';
        }
        ++asked_;
        std::optional<double> found;
        testing::pollUntil(
            [&] {
                std::ifstream in(figures);
                unsigned long asked = 0;
                double bytes = 0;
                if (in >> asked >> bytes && asked == asked_) found = bytes;
                return found.has_value();
            },
            10s);
        return found;
    }

private:
    std::filesystem::path folder_;
    unsigned long asked_ = 0;
};

// Waits until the agent's processor time has stood still for a while: what a request set off
// (an engine run, a push to the page) is done.
double settledProcessorSeconds(int pid) {
    double last = testing::processorSeconds(pid);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int still = 0; still < 3 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        const double now = testing::processorSeconds(pid);
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

// The page's change of block `block`: a list's change, its entries removed and added.
ui::PageJson listChanged(const std::string& block, const std::string& list, const ui::PageJson& removed,
                         const ui::PageJson& added) {
    ui::PageJson change = ui::PageJson::object();
    if (!removed.empty()) change["removed"] = removed;
    if (!added.empty()) change["added"] = added;
    return {{"change", {{"blocks", {{"change", {{block, {{"lists", {{list, change}}}}}}}}}}}};
}

struct Memory {
    double resident = 0;  // MB
    double inUse = 0;     // MB
};

void BM_PageSaveIntoLargeBlock(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const int websites = fullOr(megabytes * 55000, 2000);
    const std::string folder =
        (std::filesystem::temp_directory_path() /
         ("stillmoor-malloc-figures-" + std::to_string(::getpid()) + "-" + std::to_string(megabytes)))
            .string();
    MallocFigures allocator(folder);
    const std::string sanitizers = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    AgentOverHttp agent(state, largeBlockDocument(websites), true,
                        {{"LD_PRELOAD", MALLOC_FIGURES},
                         {"MALLOC_FIGURES_DIR", folder},
                         // The helper is not sanitized, and need not come after the sanitizers' library.
                         {"ASAN_OPTIONS", sanitizers + (sanitizers.empty() ? "" : ":") + "verify_asan_link_order=0"}});
    if (agent.failed() || !agent.firstAnswer("Big") || !agent.openPage()) return;
    const int pid = agent.pid();
    const auto memory = [&]() -> std::optional<Memory> {
        (void)settledProcessorSeconds(pid);
        const auto inUse = allocator.inUse(pid);
        if (!inUse) return std::nullopt;
        return Memory{static_cast<double>(testing::residentNow(pid)) / kMegabyte, *inUse / kMegabyte};
    };
    const auto opened = memory();
    if (!opened) return state.SkipWithError("the agent told nothing of its memory");

    // Each save's processor time in the agent, from before its request to its work's end.
    const auto cpuOf = [&](const std::function<bool()>& request) -> std::optional<double> {
        const double before = settledProcessorSeconds(pid);
        if (!request()) return std::nullopt;
        return (settledProcessorSeconds(pid) - before) * 1000;
    };
    std::vector<double> floors, added, removed, exceptions, renamed;
    std::optional<Memory> afterTen;
    int saves = 0;
    std::string name = "Big";
    int round = 0;
    const auto save = [&](const ui::PageJson& change, std::vector<double>& into, const std::string& passwords = "") {
        const auto cpu = cpuOf([&] { return agent.save(change, passwords).has_value(); });
        if (!cpu) return false;
        into.push_back(*cpu);
        if (++saves == 10) afterTen = memory();
        return true;
    };
    for (auto _ : state) {
        const auto floor = cpuOf([&] {
            const auto run = agent.client({"-add", "Web", "-web", "floor" + std::to_string(round) + ".example"});
            if (run.output != "\n") state.SkipWithError(("the floor's command failed: " + run.output).c_str());
            return run.output == "\n" && agent.takePush();
        });
        if (!floor) return;
        floors.push_back(*floor);
        const std::string renamedTo = name == "Big" ? "Big 2" : "Big";
        if (!save(listChanged(name, "web", ui::PageJson::array(), {"added" + std::to_string(round) + ".example"}),
                  added) ||
            !save(listChanged(name, "web", {website(round * 7 + 3)}, ui::PageJson::array()), removed) ||
            !save(listChanged(name, "exceptions", ui::PageJson::array(), {"ok" + std::to_string(round) + ".example"}),
                  exceptions) ||
            !save({{"change", {{"blocks", {{"rename", {{renamedTo, name}}}}}}}}, renamed,
                  over_http::json{{"renamed", {{renamedTo, name}}}}.dump()))
            return;
        name = renamedTo;
        state.SetIterationTime((added.back() + removed.back() + exceptions.back() + renamed.back()) / 4000);
        ++round;
    }
    if (!afterTen) afterTen = memory();
    agent.closePage();
    std::this_thread::sleep_for(fullOr<std::chrono::seconds>(30s, 1s));
    const auto closed = memory();
    if (!afterTen || !closed) return state.SkipWithError("the agent told nothing of its memory");

    const double floorMs = std::max(median(floors), 1e-3);
    state.counters["floor_cpu_ms"] = median(floors);
    state.counters["added_cpu_ms"] = median(added);
    state.counters["removed_cpu_ms"] = median(removed);
    state.counters["exception_cpu_ms"] = median(exceptions);
    state.counters["renamed_cpu_ms"] = median(renamed);
    state.counters["added_per_floor"] = median(added) / floorMs;
    state.counters["removed_per_floor"] = median(removed) / floorMs;
    state.counters["exception_per_floor"] = median(exceptions) / floorMs;
    state.counters["renamed_per_floor"] = median(renamed) / floorMs;
    state.counters["open_rss_mb"] = opened->resident;
    state.counters["open_in_use_mb"] = opened->inUse;
    state.counters["saved_rss_above_mb"] = afterTen->resident - opened->resident;
    state.counters["saved_in_use_above_mb"] = afterTen->inUse - opened->inUse;
    state.counters["closed_rss_above_mb"] = closed->resident - opened->resident;
    state.counters["closed_in_use_above_mb"] = closed->inUse - opened->inUse;
}
// Three rounds of four saves: the memory is read after the tenth.
BENCHMARK(BM_PageSaveIntoLargeBlock)
    ->Apply(sizes<5, 20>)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterations(3));

}  // namespace
}  // namespace stillmoor::bench::large_block
