// A burst of changes on the command line against the real agent on a month's document of 20 MiB:
// the agent's processor time for one `-add`, for forty `-add`s queued in one write of the suite (as
// forty clients would queue them, had they come in the same instant), and for forty clients
// started together, each answered. The burst's figures are also given per single `-add`.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/settings_fixture.h"
#include "bench/smoke.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/local_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/process_figures.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench::command_burst {
namespace {

using Value = platform::UserDefaults::Value;

// What a burst on a busy machine may take before the figure means nothing.
constexpr std::chrono::minutes kBurstDeadline{5};

// The agent on a month's document of `megabytes` MB in a fresh root, answering commands.
class BurstAgent {
public:
    BurstAgent(benchmark::State& state, int megabytes) : state_(state) {
        if (!testing::installRoot(root_.path()) ||
            !testing::storeSettings(root_.path(), monthDocument(megabytes), true)) {
            fail("the document could not be stored in a new root");
            return;
        }
        agent_ =
            std::make_unique<testing::ChildProcess>(testing::blockerExecutable(), std::vector<std::string>{"-agent"},
                                                    environment(), root_.path() / "agent.log");
        suite_ = platform::openUserDefaults(root_.paths(platform::currentLoginName()), platform::kStandardSuite);
        if (!suite_) {
            fail("the suite could not be opened");
            return;
        }
        const bool answering = testing::pollUntil(
            [&] {
                return client({"-status", "Block 1"}).output == "Disabled\n\n";
            },
            kBurstDeadline);
        if (!answering) fail("the agent answered no command");
    }
    ~BurstAgent() {
        if (agent_ && agent_->signal(SIGTERM)) (void)agent_->waitForExit(testing::kPatience);
    }
    BurstAgent(const BurstAgent&) = delete;
    BurstAgent& operator=(const BurstAgent&) = delete;

    bool failed() const { return failed_; }
    double cpuSeconds() const { return testing::processorSeconds(agent_->pid()); }

    testing::ProgramRun client(const std::vector<std::string>& arguments) {
        return testing::runProgram(testing::blockerExecutable(), arguments, environment(), root_.path() / "client.log",
                                   kBurstDeadline);
    }
    std::unique_ptr<testing::ChildProcess> startClient(const std::vector<std::string>& arguments, int number) {
        return std::make_unique<testing::ChildProcess>(testing::blockerExecutable(), arguments, environment(),
                                                       root_.path() / ("client" + std::to_string(number) + ".log"));
    }

    // Queues `requests` (id, arguments) in one write, waits for every reply and takes them as their
    // clients would; false, the bench failed, when one is missing or not the empty reply.
    bool queueAndAwait(const std::vector<std::pair<std::string, std::vector<std::string>>>& requests) {
        const auto queued = suite_->update("commandArgs", [&](const std::optional<Value>& queue) {
            Value all = queue && queue->is_array() ? *queue : Value::array();
            for (const auto& [id, arguments] : requests) all.push_back(Value{{"id", id}, {"arguments", arguments}});
            return std::optional<Value>(all);
        });
        if (!queued) return fail("the requests could not be queued"), false;
        std::optional<Value> replies;
        const bool answered = testing::pollUntil(
            [&] {
                replies = suite_->value("commandReturnArgs");
                if (!replies || !replies->is_object()) return false;
                for (const auto& [id, arguments] : requests) {
                    if (!replies->contains(id) || !(*replies)[id].contains("reply")) return false;
                }
                return true;
            },
            kBurstDeadline);
        if (!answered) return fail("not every request was answered"), false;
        for (const auto& [id, arguments] : requests) {
            if ((*replies)[id]["reply"] != "") return fail("a request was answered " + (*replies)[id].dump()), false;
        }
        (void)suite_->update("commandReturnArgs", [&](const std::optional<Value>& stored) -> std::optional<Value> {
            if (!stored || !stored->is_object()) return stored;
            Value left = *stored;
            for (const auto& [id, arguments] : requests) left.erase(id);
            if (left.empty()) return std::nullopt;
            return left;
        });
        return true;
    }

    bool fail(const std::string& why) {
        if (!failed_) state_.SkipWithError(why.c_str());
        failed_ = true;
        return false;
    }

private:
    std::map<std::string, std::string> environment() const {
        return {{"STILLMOOR_ROOT", root_.path().string()},
                {"STILLMOOR_UPDATE_URL", noUpdateSite_.address()},
                {"STILLMOOR_DEVICE_ACTIONS", "print"}};
    }

    benchmark::State& state_;
    testing::TempRoot root_;
    testing::RefusingPort noUpdateSite_;
    std::unique_ptr<testing::ChildProcess> agent_;
    std::unique_ptr<platform::UserDefaults> suite_;
    bool failed_ = false;
};

std::vector<std::string> addOf(const std::string& website) {
    return {"/usr/local/bin/Stillmoor Blocker", "-add", "Block 9", "-web", website};
}

// Lets the agent finish what a command left (its page refresh, the relays' look at the file)
// before the next figure starts.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(fullOr(1500, 200))); }

void BM_CommandBurst(benchmark::State& state) {
    const int burst = fullOr(40, 4);
    BurstAgent agent(state, fullOr(20, 1));
    if (agent.failed()) return;
    int round = 0;
    // Sums over the iterations.
    double one = 0, written = 0, started = 0, startedSeconds = 0;
    for (auto _ : state) {
        const std::string prefix = "r" + std::to_string(round++) + "-";
        settle();
        double before = agent.cpuSeconds();
        const auto single = agent.client({"-add", "Block 9", "-web", prefix + "one.example"});
        one += agent.cpuSeconds() - before;
        if (single.output != "\n") return (void)agent.fail("one -add was answered " + single.output);

        settle();
        std::vector<std::pair<std::string, std::vector<std::string>>> requests;
        for (int i = 0; i < burst; ++i) {
            const auto name = prefix + "w" + std::to_string(i);
            requests.emplace_back(name, addOf(name + ".example"));
        }
        before = agent.cpuSeconds();
        if (!agent.queueAndAwait(requests)) return;
        const double writtenNow = agent.cpuSeconds() - before;
        written += writtenNow;

        settle();
        before = agent.cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<testing::ChildProcess>> clients;
        for (int i = 0; i < burst; ++i)
            clients.push_back(agent.startClient({"-add", "Block 9", "-web", prefix + "c" + std::to_string(i)}, i));
        for (auto& client : clients) {
            if (!client->waitForExit(kBurstDeadline)) return (void)agent.fail("a client did not end");
            if (client->output() != "\n") return (void)agent.fail("a client was answered " + client->output());
        }
        started += agent.cpuSeconds() - before;
        startedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(writtenNow);
    }
    if (round == 0) return;
    state.counters["one_add_cpu_s"] = one / round;
    state.counters["one_write_cpu_s"] = written / round;
    state.counters["clients_cpu_s"] = started / round;
    state.counters["clients_s"] = startedSeconds / round;
    state.counters["one_write_per_one"] = one > 0 ? written / one : 0;
    state.counters["clients_per_one"] = one > 0 ? started / one : 0;
}
BENCHMARK(BM_CommandBurst)->Iterations(iterations(2))->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace stillmoor::bench::command_burst
