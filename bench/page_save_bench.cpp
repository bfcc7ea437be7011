// Saves of a month's settings document (5,000 websites, about 5 MB) made in the settings page, in
// headless Chromium, through the real agent and its page host: one option switched, and one list
// imported at the import's limit and saved. Each reports the bytes the page sent and received
// while it lasted, the time from the click to the page's word that it is stored, and the longest
// task of the page meanwhile: the longest a click would have waited.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/smoke.h"
#include "platform/session.h"
#include "shared/settings.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/headless_browser.h"
#include "tests/support/local_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench::page_save {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const int kSites = fullOr(5000, 50);
constexpr std::size_t kSiteBytes = 1000;
// The list imported: exactly the most an import reads, in lines within the most it takes.
const int kImportedLines = fullOr(4096, 16);
constexpr std::size_t kImportedLineBytes = 4096;
// What a save on a busy machine may take before the figure means nothing.
constexpr std::chrono::minutes kSaveDeadline{5};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "page save bench: %s\n", what.c_str());
    std::exit(1);
}

// Nine blocks as a month of use leaves them, 5,000 websites among them, each with a path.
shared::Settings monthDocument() {
    shared::Settings settings;
    for (int b = 0; b < 9; ++b) {
        auto block = shared::makeDefaultBlock();
        settings.blocks["Block " + std::to_string(b + 1)] = block;
    }
    for (int i = 0; i < kSites; ++i) {
        auto site = "site" + std::to_string(i) + ".example.com/articles/";
        site.resize(kSiteBytes, 'a');
        settings.blocks["Block " + std::to_string(i % 8 + 1)].web.push_back(std::move(site));
    }
    settings.blocks["Block 9"].web = {"imported.example"};
    settings.settings.show24hour = "true";
    return settings;
}

// The script the page runs before its own: it counts the bytes the page posts and the bytes of the
// events it receives, and keeps the longest task the page ran.
constexpr const char* kCounting = R"((() => {
  const counts = { sent: 0, received: 0, longest: 0 };
  window.__saveBench = counts;
  const sized = (body) => (typeof body === "string" ? body.length : body && body.byteLength ? body.byteLength : body && body.size ? body.size : 0);
  const fetched = window.fetch;
  window.fetch = function (input, init) {
    if (init && init.method === "POST") counts.sent += sized(init.body);
    return fetched.apply(this, arguments);
  };
  const Source = window.EventSource;
  window.EventSource = class extends Source {
    constructor(...given) {
      super(...given);
      for (const kind of ["message", "piece", "last"]) super.addEventListener(kind, (event) => (counts.received += event.data.length));
    }
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) counts.longest = Math.max(counts.longest, entry.duration);
  }).observe({ type: "longtask" });
})();)";

// Runs `action` in the page and waits until the status line says more than that the save is on
// its way; what it says then, with the figures counted meanwhile.
std::string measured(const std::string& action) {
    return R"((async () => {
  const counts = window.__saveBench;
  const status = document.getElementById("status");
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  await pause(300);
  counts.sent = 0; counts.received = 0; counts.longest = 0;
  status.textContent = "";
  const start = performance.now();
  )" + action +
           R"(;
  const waiting = () => status.textContent === "" || status.textContent === "Saving\u2026" || status.textContent.includes("on its way");
  while (waiting()) await pause(5);
  const ms = performance.now() - start;
  // Long tasks are reported after they end.
  await pause(300);
  return { ms: ms, said: status.textContent, sent: counts.sent, received: counts.received, longest: counts.longest };
})())";
}

// The agent on the month's document in a fresh root, and its settings page in a browser tab.
class AgentPage {
public:
    AgentPage() {
        if (!testing::HeadlessBrowser::installed()) fail(testing::HeadlessBrowser::kMissing);
        if (!testing::installRoot(root_.path())) fail("the root could not be installed");
        if (!testing::storeSettings(root_.path(), monthDocument())) fail("the document could not be stored");
        const auto home = root_.path() / "Users" / platform::realSession().loginName();
        fs::create_directories(home / "Desktop");
        {
            std::ofstream list(home / "limit.txt", std::ios::binary);
            for (int i = 0; i < kImportedLines; ++i) {
                auto entry = "imported" + std::to_string(i) + ".example.com/";
                entry.resize(kImportedLineBytes - 1, 'a');
                list << entry << '\n';
            }
        }
        agent_ =
            std::make_unique<testing::ChildProcess>(testing::blockerExecutable(), std::vector<std::string>{"-agent"},
                                                    environment(), root_.path() / "agent.log");
        if (!testing::pollUntil([&] { return agent_->output().find(testing::kRunningLine) != std::string::npos; }))
            fail("the agent did not start: " + agent_->output());
        testing::runProgram(testing::blockerExecutable(), {"-open-blocker"}, environment(),
                            root_.path() / "client.log");
        static const std::regex opened(R"(\[workspace\] open (http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/index\.html))");
        std::smatch match;
        std::string output;
        if (!testing::pollUntil([&] {
                output = agent_->output();
                return std::regex_search(output, match, opened);
            }))
            fail("the agent printed no address");
        const std::string address = match[1].str();
        browser_ = testing::HeadlessBrowser::start(root_.path() / "browser", root_.path() / "browser.log");
        if (!browser_) fail("headless Chromium did not start");
        auto tab = browser_->open("about:blank");
        if (!tab) fail("no tab opened");
        session_ = *tab;
        browser_->call("Page.enable", json::object(), session_);
        browser_->call("Page.addScriptToEvaluateOnNewDocument", {{"source", kCounting}}, session_);
        browser_->call("Emulation.setDeviceMetricsOverride",
                       {{"width", 1280}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}}, session_);
        browser_->call("Page.navigate", {{"url", address}}, session_);
        if (!browser_->waitFor(session_, "document.querySelectorAll('#blocks-list tr').length === 9"))
            fail("the page did not show the blocks");
    }

    ~AgentPage() {
        browser_.reset();
        if (agent_ && agent_->signal(SIGTERM)) (void)agent_->waitForExit(testing::kPatience);
    }

    AgentPage(const AgentPage&) = delete;
    AgentPage& operator=(const AgentPage&) = delete;

    json measure(const std::string& action) {
        auto value = browser_->evaluate(session_, measured(action), kSaveDeadline);
        if (!value || !value->is_object()) fail("the page did not run: " + action);
        return *value;
    }

    void run(const std::string& script) {
        if (!browser_->evaluate(session_, "(async () => {" + script + "; return true; })()")) fail("failed: " + script);
    }

    bool waitFor(const std::string& expression, std::chrono::milliseconds deadline = testing::kPatience) {
        return browser_->waitFor(session_, expression, deadline);
    }

private:
    std::map<std::string, std::string> environment() const {
        return {{"STILLMOOR_ROOT", root_.path().string()}, {"STILLMOOR_UPDATE_URL", noUpdateSite_.address()}};
    }

    testing::TempRoot root_;
    testing::RefusingPort noUpdateSite_;
    std::unique_ptr<testing::ChildProcess> agent_;
    std::unique_ptr<testing::HeadlessBrowser> browser_;
    std::string session_;
};

void report(benchmark::State& state, const json& figures, const std::string& stored) {
    state.SetIterationTime(figures["ms"].get<double>() / 1000);
    state.counters["sent_bytes"] = figures["sent"].get<double>();
    state.counters["received_bytes"] = figures["received"].get<double>();
    state.counters["longest_task_ms"] = figures["longest"].get<double>();
    const auto said = figures["said"].get<std::string>();
    state.counters["stored"] = said == stored ? 1 : 0;
    if (said != stored) state.SetLabel(said);
}

// "Show times on the 24-hour clock" switched in the preferences, until the page says it is saved.
void BM_PageSaveOneOption(benchmark::State& state) {
    AgentPage page;
    page.run("document.querySelector('.tab[data-view=prefs]').click()");
    if (!page.waitFor("document.getElementById('pref-show24hour')")) fail("the preferences did not show");
    for (auto _ : state) report(state, page.measure("document.getElementById('pref-show24hour').click()"), "Saved.");
}
BENCHMARK(BM_PageSaveOneOption)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(5));

// A list of exactly the most an import reads imported into a block, then saved from the editor.
void BM_PageSaveImportAtLimit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        AgentPage page;
        page.run(
            "Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => b.textContent === 'Block "
            "9').click()");
        if (!page.waitFor("!document.getElementById('editor').hidden")) fail("the block did not open");
        page.run("document.getElementById('web-import').click()");
        const std::string file = "dialog.pagehost-chooser li:has(input[aria-label='limit.txt']) label";
        if (!page.waitFor("document.querySelector(\"" + file + "\")")) fail("the chooser did not show the list");
        page.run("document.querySelector(\"" + file +
                 "\").click(); document.querySelector('dialog.pagehost-chooser .pagehost-default').click()");
        if (!page.waitFor("document.getElementById('status').textContent.includes('" + std::to_string(kImportedLines) +
                              " entries added')",
                          kSaveDeadline))
            fail("the list was not imported");
        state.ResumeTiming();
        report(state, page.measure("document.getElementById('editor-save').click()"), "Saved.");
    }
}
BENCHMARK(BM_PageSaveImportAtLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace stillmoor::bench::page_save
