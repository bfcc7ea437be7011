// How soon the real agent answers `-status` before and after the home's Library is made anew, as a
// restore or a sync tool makes it (its folders moved into a new one, the preferences copied): the
// median of a few answers on each side, those after it from the first look of the suites' watchers
// after it on. A watch left on the old folder hears none of the commands; they wait for the looks.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/settings_fixture.h"
#include "bench/smoke.h"
#include "platform/session.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/local_http_server.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench::replaced_library {
namespace {

using Clock = std::chrono::steady_clock;

// The suites' watchers look at least this often while they have a watch; the first look after
// the Library was made anew has come by then.
constexpr std::chrono::milliseconds kFirstLook{2500};
// How long the agent may take to answer its first command after its start on a loaded machine.
constexpr std::chrono::minutes kStartDeadline{5};

double median(std::vector<double> figures) {
    if (figures.empty()) return 0;
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// Moves everything of the home's Library into a Library made anew, but the preferences, which are
// copied; the old folders stay, emptied, beside it.
void makeLibraryAnew(const std::filesystem::path& home) {
    std::filesystem::rename(home / "Library", home / "Library.old");
    std::filesystem::create_directory(home / "Library");
    for (const auto& entry : std::filesystem::directory_iterator(home / "Library.old")) {
        if (entry.path().filename() != "Preferences")
            std::filesystem::rename(entry.path(), home / "Library" / entry.path().filename());
    }
    std::filesystem::copy(home / "Library.old/Preferences", home / "Library/Preferences",
                          std::filesystem::copy_options::recursive);
}

void BM_StatusAfterLibraryMadeAnew(benchmark::State& state) {
    const int answers = fullOr(9, 1);
    for (auto _ : state) {
        testing::TempRoot root;
        testing::RefusingPort noUpdateSite;
        if (!testing::installRoot(root.path())) return state.SkipWithError("the root could not be installed");
        if (!testing::storeSettings(root.path(), monthDocument(1)))
            return state.SkipWithError("the document was not stored");
        const std::map<std::string, std::string> environment = {{"STILLMOOR_ROOT", root.path().string()},
                                                                {"STILLMOOR_UPDATE_URL", noUpdateSite.address()},
                                                                {"STILLMOOR_DEVICE_ACTIONS", "print"}};
        testing::ChildProcess agent(testing::blockerExecutable(), {"-agent"}, environment, root.path() / "agent.log");
        // The client's time for each `-status` answered; absent when one was not.
        auto statusTimes = [&]() -> std::optional<std::vector<double>> {
            std::vector<double> times;
            for (int i = 0; i < answers; ++i) {
                const auto run = testing::runProgram(testing::blockerExecutable(), {"-status", "Block 1"}, environment,
                                                     root.path() / "client.log");
                if (run.output != "Disabled\n\n") return std::nullopt;
                times.push_back(run.seconds * 1000);
            }
            return times;
        };
        const auto started = Clock::now();
        while (!statusTimes() && Clock::now() - started < kStartDeadline) {}
        const auto before = statusTimes();
        if (!before) return state.SkipWithError(("the agent did not answer: " + agent.output()).c_str());

        makeLibraryAnew(root.paths(platform::currentLoginName()).home());
        std::this_thread::sleep_for(kFirstLook);
        const auto after = statusTimes();
        if (!after) return state.SkipWithError(("the agent did not answer after: " + agent.output()).c_str());

        state.SetIterationTime(median(*after) / 1000);
        state.counters["before_ms"] = median(*before);
        state.counters["after_ms"] = median(*after);
        state.counters["after_per_before"] = median(*after) / std::max(median(*before), 1e-3);
        if (agent.signal(SIGTERM)) (void)agent.waitForExit(testing::kPatience);
    }
}
BENCHMARK(BM_StatusAfterLibraryMadeAnew)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::bench::replaced_library
