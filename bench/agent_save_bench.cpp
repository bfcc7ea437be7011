// The agent's own side of the settings page's saves on a month's document of 5 and 20 MB, played
// over HTTP as the page plays them, against the real agent and its page host: the time from a
// save's request to its answer for one option switched, one website added and one block renamed,
// interleaved round by round, beside what the store's own save of the same document takes (its
// floor: encoded, scrambled, written, read back, the log copied into the file). How long a command
// waits while an import at its limit is stored, and how soon an agent started on the 20 MB
// document answers its first command.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/storage/settings_store.h"
#include "app/ui/page_change.h"
#include "bench/agent_over_http.h"
#include "bench/settings_fixture.h"
#include "bench/smoke.h"
#include "tests/e2e/agent_process.h"

namespace stillmoor::bench::agent_save {
namespace {

using nlohmann::json;
using over_http::AgentOverHttp;
using over_http::Clock;
using over_http::kAnswerDeadline;
using over_http::median;
using over_http::millisecondsSince;
using over_http::residentMegabytes;

// What the page sends for each kind of save, round `round`: an option switched, a website added to
// the first block (an eighth of the document), and that block renamed, to and fro.
std::string renamedName(int round) { return round % 2 == 0 ? "Block 1" : "Block 1 renamed"; }
ui::PageJson optionSwitched(int round) {
    return {{"change", {{"settings", {{"set", {{"show24hour", round % 2 == 0 ? "false" : "true"}}}}}}}};
}
ui::PageJson websiteAddedTo(const std::string& block, int round) {
    const ui::PageJson added = {{"added", {"added" + std::to_string(round) + ".example.com"}}};
    return {{"change", {{"blocks", {{"change", {{block, {{"lists", {{"web", added}}}}}}}}}}}};
}
ui::PageJson websiteAdded(int round) { return websiteAddedTo(renamedName(round), round); }
ui::PageJson blockRenamed(int round) {
    return {{"change", {{"blocks", {{"rename", {{renamedName(round + 1), renamedName(round)}}}}}}}};
}
std::string renamedPasswords(int round) {
    return json{{"renamed", {{renamedName(round + 1), renamedName(round)}}}}.dump();
}

void BM_PageSaveAgentTime(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    AgentOverHttp agent(state, monthDocument(megabytes));
    if (agent.failed() || !agent.firstAnswer() || !agent.openPage()) return;
    // The floor, measured in the same rounds: the store's own save of the same document in a folder
    // of this process.
    Installation floor;
    floor.currentSettings.replace(monthDocument(megabytes));
    std::vector<double> options, websites, renames, floors;
    int round = 0;
    for (auto _ : state) {
        const auto option = agent.save(optionSwitched(round));
        const auto website = agent.save(websiteAdded(round));
        const auto rename = agent.save(blockRenamed(round), renamedPasswords(round));
        (void)floor.currentSettings.update(
            [&](shared::Settings& settings) { settings.settings.show24hour = round % 2 == 0 ? "false" : "true"; });
        const auto start = Clock::now();
        const auto stored = storage::saveSettings(floor.context);
        const double floorMs = millisecondsSince(start);
        if (!option || !website || !rename) return;
        if (!stored) return state.SkipWithError("the floor's save failed");
        options.push_back(*option);
        websites.push_back(*website);
        renames.push_back(*rename);
        floors.push_back(floorMs);
        state.SetIterationTime(*option / 1000);
        ++round;
    }
    state.counters["option_ms"] = median(options);
    state.counters["website_ms"] = median(websites);
    state.counters["rename_ms"] = median(renames);
    state.counters["floor_ms"] = median(floors);
    const double floorMs = std::max(median(floors), 1e-3);
    state.counters["option_per_floor"] = median(options) / floorMs;
    state.counters["website_per_floor"] = median(websites) / floorMs;
    state.counters["rename_per_floor"] = median(renames) / floorMs;
    state.counters["agent_rss_mb"] = residentMegabytes(agent.pid());
}
BENCHMARK(BM_PageSaveAgentTime)
    ->Apply(sizes<1, 5, 20>)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterations(5));

// A list at the import's limit (5,000 websites, 16 MiB) saved into a document of Arg MB, and a
// command given while it is stored: the command's time is what the client waits, which must stay
// well inside its own wait of five seconds. One save per agent, as the document grows by the list.
// The smoke run, in a sanitizer's build, imports a tenth of it.
ui::PageJson importAtItsLimit() {
    ui::PageJson list = ui::PageJson::array();
    for (int i = 0; i < fullOr(5000, 500); ++i) {
        auto site = "imported" + std::to_string(i) + ".example.org/";
        site.resize(16 * 1024 * 1024 / 5000 - 8, 'i');
        list.push_back(std::move(site));
    }
    return {{"change", {{"blocks", {{"change", {{"Block 9", {{"lists", {{"web", {{"added", list}}}}}}}}}}}}}};
}

void BM_CommandDuringImport(benchmark::State& state) {
    const auto change = importAtItsLimit();
    std::vector<double> commands, saves;
    for (auto _ : state) {
        state.PauseTiming();
        AgentOverHttp agent(state, monthDocument(static_cast<int>(state.range(0))));
        if (agent.failed() || !agent.firstAnswer() || !agent.openPage()) return;
        state.ResumeTiming();
        const auto figures = agent.commandDuringSave(change);
        if (!figures) return;
        commands.push_back(figures->first);
        saves.push_back(figures->second);
        state.SetIterationTime(figures->first / 1000);
        state.counters["agent_rss_mb"] = residentMegabytes(agent.pid());
    }
    state.counters["command_ms"] = median(commands);
    state.counters["save_ms"] = median(saves);
}
BENCHMARK(BM_CommandDuringImport)
    ->Apply(sizes<1, 13>)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterations(3));

// How soon the agent started on a document of Arg MB answers its first command: its start-up
// (the document read, the start's own save, the first engine run) stands between. Stored plain;
// BM_AgentFirstCommandSavedRow stores it as a save does, as a user's start finds it.
void firstCommand(benchmark::State& state, bool scrambled) {
    for (auto _ : state) {
        state.PauseTiming();
        AgentOverHttp agent(state, monthDocument(static_cast<int>(state.range(0))), scrambled);
        if (agent.failed()) return;
        state.ResumeTiming();
        const auto answered = agent.firstAnswer();
        if (!answered) return;
        state.SetIterationTime(*answered / 1000);
        state.counters["agent_rss_mb"] = residentMegabytes(agent.pid());
    }
}
void firstCommandRuns(benchmark::internal::Benchmark* benchmark) {
    benchmark->Apply(sizes<1, 20>)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(3));
}
void BM_AgentFirstCommand(benchmark::State& state) { firstCommand(state, false); }
BENCHMARK(BM_AgentFirstCommand)->Apply(firstCommandRuns);
void BM_AgentFirstCommandSavedRow(benchmark::State& state) { firstCommand(state, true); }
BENCHMARK(BM_AgentFirstCommandSavedRow)->Apply(firstCommandRuns);

// A `-status` given on the command line while the page's save of a website added to a document of
// Arg MB is under way: whether its answer came before the save's (it reads, so it need not wait for
// the store), the client's time and the save's.
void BM_CommandDuringPageSave(benchmark::State& state) {
    AgentOverHttp agent(state, monthDocument(static_cast<int>(state.range(0))));
    if (agent.failed() || !agent.firstAnswer() || !agent.openPage()) return;
    std::vector<double> commands, saves;
    int before = 0;
    int round = 0;
    for (auto _ : state) {
        testing::ProgramRun run;
        Clock::time_point answered;
        const auto start = Clock::now();
        const auto saved = agent.saveBeside(websiteAddedTo("Block 1", round), [&] {
            run = agent.client({"-status", "Block 1"});
            answered = Clock::now();
        });
        if (!saved) return;
        if (run.output != "Disabled\n\n")
            return state.SkipWithError(("the command was answered: " + run.output).c_str());
        commands.push_back(run.seconds * 1000);
        saves.push_back(std::chrono::duration<double, std::milli>(*saved - start).count());
        if (answered < *saved) ++before;
        state.SetIterationTime(run.seconds);
        ++round;
    }
    state.counters["command_ms"] = median(commands);
    state.counters["save_ms"] = median(saves);
    state.counters["answered_before_save"] = commands.empty() ? 0 : static_cast<double>(before) / commands.size();
}
BENCHMARK(BM_CommandDuringPageSave)
    ->Apply(sizes<1, 20>)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterations(5));

// The soak, run by hand through bench/command_soak.sh (never in the smoke run of the tests): rounds
// of a page's save of a website added to a 20 MB document, each with a `-status` and an `-add`
// given together while it is under way; then a burst: fifty of each, one client every 0.15 s,
// beside the page's saves back to back. Counts the answers of each kind, the burst's apart; every
// `-add` answered is looked for in the stored document once the last save is in.
bool soakAsked() {
    const char* value = std::getenv("STILLMOOR_BENCH_SOAK");
    return value && std::string_view(value) == "1";
}

void BM_CommandSoak(benchmark::State& state) {
    const int rounds = fullOr(50, 3);
    AgentOverHttp agent(state, monthDocument(fullOr(20, 1)));
    if (agent.failed() || !agent.firstAnswer() || !agent.openPage()) return;
    const std::string notResponding = "Stillmoor Blocker isn't responding...\n";
    const std::string notBack =
        "Error: Stillmoor Blocker took the command but its answer did not come back; it may have been carried out.\n";
    struct Answers {
        int answered = 0, gaveUp = 0, cameNotBack = 0, other = 0;
    };
    Answers paired, burst;
    auto count = [&](Answers& answers, const std::string& output, const std::string& expected) {
        if (output == expected)
            ++answers.answered;
        else if (output.ends_with(notResponding))
            ++answers.gaveUp;
        else if (output.ends_with(notBack))
            ++answers.cameNotBack;
        else
            ++answers.other;
    };
    double longest = 0;
    std::vector<std::string> added;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const std::string website = "soak" + std::to_string(round) + ".example";
            std::string status, add;
            const auto saved = agent.saveBeside(websiteAddedTo("Block 1", round), [&] {
                const auto start = Clock::now();
                auto statusClient = agent.startClient({"-status", "Block 2"}, "status.log");
                auto addClient = agent.startClient({"-add", "Block 9", "-web", website}, "add.log");
                (void)statusClient->waitForExit(kAnswerDeadline);
                (void)addClient->waitForExit(kAnswerDeadline);
                longest = std::max(longest, millisecondsSince(start) / 1000);
                status = statusClient->output();
                add = addClient->output();
            });
            if (!saved) return;
            count(paired, status, "Disabled\n\n");
            count(paired, add, "\n");
            if (add == "\n") added.push_back(website);
        }

        // The burst: the page saves back to back on a thread of its own while the clients come.
        const int pairs = fullOr(50, 3);
        std::atomic<bool> clientsDone{false};
        auto saves = std::async(std::launch::async, [&] {
            int saved = 0;
            for (int round = 1000; !clientsDone; ++round, ++saved) {
                if (!agent.save(websiteAddedTo("Block 1", round))) return -1;
            }
            return saved;
        });
        struct BurstClient {
            std::unique_ptr<testing::ChildProcess> process;
            std::string website;  // empty for a `-status`
            Clock::time_point started;
            std::optional<double> seconds;  // once it ended
        };
        std::vector<BurstClient> clients;
        // Notes the end of each client that has ended; whether all have.
        auto noteEnds = [&] {
            bool all = true;
            for (auto& client : clients) {
                if (!client.seconds && client.process->waitForExit(std::chrono::milliseconds(0)))
                    client.seconds = millisecondsSince(client.started) / 1000;
                all = all && client.seconds;
            }
            return all;
        };
        const auto start = Clock::now();
        for (int i = 0; i < 2 * pairs; ++i) {
            while (Clock::now() < start + std::chrono::milliseconds(150 * i)) {
                (void)noteEnds();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const std::string log = "burst" + std::to_string(i) + ".log";
            const std::string website = i % 2 == 0 ? "burst" + std::to_string(i / 2) + ".example" : "";
            auto process = website.empty() ? agent.startClient({"-status", "Block 2"}, log)
                                           : agent.startClient({"-add", "Block 9", "-web", website}, log);
            clients.push_back({std::move(process), website, Clock::now(), std::nullopt});
        }
        const auto deadline = Clock::now() + kAnswerDeadline;
        while (!noteEnds() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<double> waits;
        for (auto& client : clients) {
            const std::string output = client.process->output();
            count(burst, output, client.website.empty() ? "Disabled\n\n" : "\n");
            if (!client.website.empty() && output == "\n") added.push_back(client.website);
            if (client.seconds) waits.push_back(*client.seconds);
        }
        state.counters["burst_longest_client_s"] = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
        state.counters["burst_median_client_s"] = median(waits);
        clientsDone = true;
        const int pageSaves = saves.get();
        if (pageSaves < 0) return;
        state.counters["burst_page_saves"] = pageSaves;
    }
    const auto stored = testing::storedSettings(agent.root());
    int lost = 0;
    for (const auto& website : added) {
        const auto* web = stored && stored->blocks.contains("Block 9") ? &stored->blocks.at("Block 9").web : nullptr;
        if (!web || std::find(web->begin(), web->end(), website) == web->end()) ++lost;
    }
    state.counters["answered"] = paired.answered;
    state.counters["gave_up"] = paired.gaveUp;
    state.counters["not_back"] = paired.cameNotBack;
    state.counters["other"] = paired.other;
    state.counters["burst_answered"] = burst.answered;
    state.counters["burst_gave_up"] = burst.gaveUp;
    state.counters["burst_not_back"] = burst.cameNotBack;
    state.counters["burst_other"] = burst.other;
    state.counters["acknowledged_lost"] = lost;
    state.counters["longest_client_s"] = longest;
}
const bool kSoakRegistered =
    soakAsked() &&
    benchmark::RegisterBenchmark("BM_CommandSoak", BM_CommandSoak)->Unit(benchmark::kSecond)->Iterations(1) != nullptr;

}  // namespace
}  // namespace stillmoor::bench::agent_save
