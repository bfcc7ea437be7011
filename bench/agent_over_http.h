#pragma once

// The real agent in a fresh root and its settings page played over HTTP, as the page posts its
// requests and reads its answers, for the benchmarks of the agent's side of the page's saves.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/page_change.h"
#include "shared/settings.h"
#include "tests/app/ui/page_calls.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/local_http_server.h"
#include "tests/support/page_client.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench::over_http {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// What a save on a busy machine may take before the figure means nothing.
inline constexpr std::chrono::minutes kAnswerDeadline{5};

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> figures) {
    if (figures.empty()) return 0;
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// The agent's resident memory, in MB; 0 when it cannot be read.
inline double residentMegabytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The agent in a fresh root with `document` stored, and a page of its settings window: the page's
// requests posted as the page posts them, its answers read from the event stream.
class AgentOverHttp {
public:
    // `scrambled`: the row as the agent's saves leave it, rather than plain as a reset or an import
    // does, which the start stores scrambled before it answers. `extraEnvironment` is the agent's and
    // its clients'.
    AgentOverHttp(benchmark::State& state, const shared::Settings& document, bool scrambled = false,
                  std::map<std::string, std::string> extraEnvironment = {})
        : state_(state), extraEnvironment_(std::move(extraEnvironment)) {
        if (!testing::installRoot(root_.path())) {
            fail("the root could not be installed");
            return;
        }
        if (!testing::storeSettings(root_.path(), document, scrambled)) {
            fail("the document could not be stored");
            return;
        }
        started_ = Clock::now();
        agent_ =
            std::make_unique<testing::ChildProcess>(testing::blockerExecutable(), std::vector<std::string>{"-agent"},
                                                    environment(), root_.path() / "agent.log");
    }

    ~AgentOverHttp() {
        page_.reset();
        if (agent_ && agent_->signal(SIGTERM)) (void)agent_->waitForExit(testing::kPatience);
    }

    AgentOverHttp(const AgentOverHttp&) = delete;
    AgentOverHttp& operator=(const AgentOverHttp&) = delete;

    bool failed() const { return failed_; }

    // Runs the command-line client until the agent answers it, asking for the status of `block`; how
    // long after the agent's start that was. A client gives up after its own wait, and the next asks
    // again.
    std::optional<double> firstAnswer(const std::string& block = "Block 1") {
        const auto deadline = Clock::now() + kAnswerDeadline;
        while (Clock::now() < deadline) {
            const auto run = testing::runProgram(testing::blockerExecutable(), {"-status", block}, environment(),
                                                 root_.path() / "client.log");
            if (run.output == "Disabled\n\n" || run.output == "Enabled\n\n") return millisecondsSince(started_);
        }
        fail("the agent answered no command");
        return std::nullopt;
    }

    // Opens the page and asks for the numbered document, as a page does when it loads.
    bool openPage() {
        const auto address = testing::askForPageAddress(*agent_, environment(), root_.path() / "client.log");
        auto parsed = address ? testing::PageAddress::parse(*address) : std::nullopt;
        if (!parsed) return fail("the agent printed no page address"), false;
        address_ = *parsed;
        page_ = std::make_unique<testing::PageEventStream>(address_);
        const auto hello = page_->nextOfKind("hello", kAnswerDeadline);
        if (!hello) return fail("the page host said no hello"), false;
        stream_ = (*hello)["stream"].get<std::uint64_t>();
        const auto document = request("GetValue", {{"value", "document"}, {"data", ""}});
        if (!document.is_object() || !document.contains("version")) return fail("no numbered document came"), false;
        version_ = document["version"].get<std::uint64_t>();
        held_ = ui::PageJson::parse(document["settings"].dump());
        return true;
    }

    // The page's save of `change` (the form of app/ui/page_change.h) made to the document it
    // holds, with the passwords text `passwords`; the agent's time from the request to its answer,
    // after which the page holds the document in force as the answer says it.
    std::optional<double> save(const ui::PageJson& change, const std::string& passwords = "") {
        const auto start = Clock::now();
        const auto answer = request("GetSettings", saveBody(change, passwords));
        const double ms = millisecondsSince(start);
        if (!tookSave(change, answer)) return std::nullopt;
        return ms;
    }

    // The same save, with `meanwhile` run once it is posted while its answer is awaited on another
    // thread; the time of that answer. Absent, the bench failed, when the save was not stored.
    std::optional<Clock::time_point> saveBeside(const ui::PageJson& change, const std::function<void()>& meanwhile) {
        const auto id = post("GetSettings", saveBody(change, ""));
        auto answered = std::async(std::launch::async, [&] {
            auto answer = answerTo(id);
            return std::pair{std::move(answer), Clock::now()};
        });
        meanwhile();
        auto [answer, at] = answered.get();
        if (!tookSave(change, answer)) return std::nullopt;
        return at;
    }

    // Runs the command-line client with `arguments` to its end.
    testing::ProgramRun client(const std::vector<std::string>& arguments, const std::string& log = "client.log") {
        return testing::runProgram(testing::blockerExecutable(), arguments, environment(), root_.path() / log);
    }
    // Starts it, not waiting for its end.
    std::unique_ptr<testing::ChildProcess> startClient(const std::vector<std::string>& arguments,
                                                       const std::string& log) {
        return std::make_unique<testing::ChildProcess>(testing::blockerExecutable(), arguments, environment(),
                                                       root_.path() / log);
    }

    const std::filesystem::path& root() const { return root_.path(); }

    // The time the command-line client takes to answer `-status` while the page's save of
    // `change` is being stored, and the save's own time from its request to its answer.
    std::optional<std::pair<double, double>> commandDuringSave(const ui::PageJson& change) {
        json body = {{"version", std::to_string(version_)}, {"change", json::parse(change.dump())}};
        const auto start = Clock::now();
        const auto id = post("GetSettings", std::move(body));
        const auto commandStart = Clock::now();
        const auto run = testing::runProgram(testing::blockerExecutable(), {"-status", "Block 1"}, environment(),
                                             root_.path() / "client.log");
        const double commandMs = millisecondsSince(commandStart);
        if (run.output != "Disabled\n\n") return fail("the command was not answered: " + run.output), std::nullopt;
        const auto answer = answerTo(id);
        const double saveMs = millisecondsSince(start);
        if (!answer.is_object() || answer["result"] != "done") {
            return fail("a save was not stored: " + answer.dump().substr(0, 300)), std::nullopt;
        }
        return std::pair{commandMs, saveMs};
    }

    const ui::PageJson& held() const { return held_; }
    int pid() const { return agent_ ? agent_->pid() : 0; }

    // Closes the page as a tab closed does: it says so, and its event stream ends.
    void closePage() {
        (void)testing::postAsPage(address_, ".host/window", json{{"stream", stream_}, {"event", "closing"}}.dump());
        page_.reset();
    }

    // Takes the next document the agent pushes, as the page does when a change made elsewhere
    // reaches it: then the page holds the document in force.
    bool takePush() {
        for (;;) {
            auto event = page_->nextOfKind("evaluate", kAnswerDeadline);
            if (!event) return fail("no change made elsewhere reached the page");
            const auto script = (*event)["script"].get<std::string>();
            const auto pushed = testing::callArguments(script, "ForceSettingsChange");
            if (!pushed) continue;
            const auto& arguments = *pushed;
            if (arguments.size() != 4 || arguments[2] != version_ ||
                !ui::applyPageChange(held_, ui::PageJson::parse(arguments[0].dump())))
                return fail("a change pushed did not fit the page's document");
            version_ = arguments[3].get<std::uint64_t>();
            return true;
        }
    }

private:
    std::map<std::string, std::string> environment() const {
        auto environment = extraEnvironment_;
        environment["STILLMOOR_ROOT"] = root_.path().string();
        environment["STILLMOOR_UPDATE_URL"] = noUpdateSite_.address();
        environment["STILLMOOR_DEVICE_ACTIONS"] = "print";
        return environment;
    }

    // Posts `name` as the page does and waits for its answer; null when none came.
    json request(const std::string& name, json body) { return answerTo(post(name, std::move(body))); }

    // Posts `name` as the page does; the promise its answer will name, empty when it was not taken.
    std::string post(const std::string& name, json body) {
        const std::string id = std::to_string(++lastPromise_);
        body["promiseId"] = id;
        if (testing::postAsPage(address_, page_->messagePath(name), body.dump()) != 204) return {};
        return id;
    }

    // The answer to the promise `id`; null when none came.
    json answerTo(const std::string& id) {
        if (id.empty()) return nullptr;
        for (;;) {
            auto event = page_->nextOfKind("evaluate", kAnswerDeadline);
            if (!event) return nullptr;
            auto answer = testing::resolution((*event)["script"].get<std::string>());
            if (answer && answer->promiseId == id) return answer->payload;
        }
    }

    json saveBody(const ui::PageJson& change, const std::string& passwords) const {
        json body = {{"version", std::to_string(version_)}, {"change", json::parse(change.dump())}};
        if (!passwords.empty()) body["passwords"] = passwords;
        return body;
    }

    // Takes the answer to the save of `change`: the page then holds the document in force.
    bool tookSave(const ui::PageJson& change, const json& answer) {
        ui::PageJson edited = held_;
        if (!ui::applyPageChange(edited, change)) return fail("a change did not fit the page's document");
        if (!answer.is_object() || answer["result"] != "done")
            return fail("a save was not stored: " + answer.dump().substr(0, 300));
        if (answer["from"] != "edited" || !ui::applyPageChange(edited, ui::PageJson::parse(answer["change"].dump())))
            return fail("the answer did not say what changed from the edited document");
        held_ = std::move(edited);
        version_ = answer["version"].get<std::uint64_t>();
        return true;
    }

    bool fail(const std::string& why) {
        if (!failed_) state_.SkipWithError(why.c_str());
        failed_ = true;
        return false;
    }

    benchmark::State& state_;
    std::map<std::string, std::string> extraEnvironment_;
    testing::TempRoot root_;
    testing::RefusingPort noUpdateSite_;
    std::unique_ptr<testing::ChildProcess> agent_;
    Clock::time_point started_;
    testing::PageAddress address_;
    std::unique_ptr<testing::PageEventStream> page_;
    std::uint64_t stream_ = 0;
    ui::PageJson held_;
    std::uint64_t version_ = 0;
    int lastPromise_ = 0;
    bool failed_ = false;
};

}  // namespace stillmoor::bench::over_http
