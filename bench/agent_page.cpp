/*
 * Builds the benchmarks' live page: a fresh root with a stored document and user files, the real
 * agent started in it, the page address read from the agent's output, and that page loaded in a
 * headless Chromium tab with a counting script injected first. `measure` wraps an action in a
 * script that resets those counts, times the action until a done expression holds, and returns the
 * figures. Every failure prints to stderr and ends the process, so callers never handle errors.
 * `monthsDocument` and `listFile` build the sized inputs the benchmarks feed in.
 */
#include "bench/agent_page.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "platform/session.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/poll.h"

namespace stillmoor::bench {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The script the page runs before its own: it counts the bytes the page posts and the bytes of the
// events it receives, and keeps the longest task the page ran.
constexpr const char* kCounting = R"((() => {
  const counts = { sent: 0, received: 0, longest: 0, over: 0, start: performance.now() };
  window.__pageBench = counts;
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
      for (const kind of ["message", "piece", "last", "script"]) super.addEventListener(kind, (event) => (counts.received += event.data.length));
    }
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      counts.longest = Math.max(counts.longest, entry.duration);
      if (entry.duration > 200) counts.over += 1;
    }
  }).observe({ type: "longtask", buffered: true });
})();)";

// The counts are reset only after a 300 ms pause, so that work left over from earlier steps and
// long tasks reported late are not charged to this action; `done` is then polled every 5 ms.
std::string measured(const std::string& action, const std::string& done) {
    return R"((async () => {
  const counts = window.__pageBench;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  await pause(300);
  counts.sent = 0; counts.received = 0; counts.longest = 0; counts.over = 0;
  document.getElementById("status").textContent = "";
  const start = performance.now();
  )" + action +
           R"(;
  while (!()" +
           done + R"()) await pause(5);
  const ms = performance.now() - start;
  // Long tasks are reported after they end.
  await pause(300);
  return { ms: ms, said: document.getElementById("status").textContent, sent: counts.sent, received: counts.received, longest: counts.longest, over: counts.over };
})())";
}

}  // namespace

// Exits with status 1, so no caller continues and no destructor runs after a failure.
void failPageBench(const std::string& what) {
    std::fprintf(stderr, "page bench: %s\n", what.c_str());
    std::exit(1);
}

// Order matters: the agent must print its running line before the client asks it to open the page,
// and the address can only be read from the agent's output after that request.
AgentPage::AgentPage(const shared::Settings& document, const std::map<std::string, std::string>& files) {
    if (!testing::HeadlessBrowser::installed()) failPageBench(testing::HeadlessBrowser::kMissing);
    if (!testing::installRoot(root_.path())) failPageBench("the root could not be installed");
    if (!testing::storeSettings(root_.path(), document)) failPageBench("the document could not be stored");
    const auto home = root_.path() / "Users" / platform::realSession().loginName();
    fs::create_directories(home / "Desktop");
    // Each file lands under the root's home for the session's login name, where the page's file
    // chooser can offer it.
    for (const auto& [name, bytes] : files) std::ofstream(home / name, std::ios::binary) << bytes;
    agent_ = std::make_unique<testing::ChildProcess>(testing::blockerExecutable(), std::vector<std::string>{"-agent"},
                                                     environment(), root_.path() / "agent.log");
    if (!testing::pollUntil([&] { return agent_->output().find(testing::kRunningLine) != std::string::npos; },
                            kPageDeadline))
        failPageBench("the agent did not start: " + agent_->output());
    testing::runProgram(testing::blockerExecutable(), {"-open-blocker"}, environment(), root_.path() / "client.log",
                        kPageDeadline);
    // A loopback address with a port and a 32-hex-digit path segment, as the agent prints when it
    // opens the page.
    static const std::regex opened(R"(\[workspace\] open (http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/index\.html))");
    std::smatch match;
    std::string output;
    if (!testing::pollUntil(
            [&] {
                output = agent_->output();
                return std::regex_search(output, match, opened);
            },
            kPageDeadline))
        failPageBench("the agent printed no address");
    const std::string address = match[1].str();
    browser_ = testing::HeadlessBrowser::start(root_.path() / "browser", root_.path() / "browser.log");
    if (!browser_) failPageBench("headless Chromium did not start");
    auto tab = browser_->open("about:blank");
    if (!tab) failPageBench("no tab opened");
    session_ = *tab;
    browser_->call("Page.enable", json::object(), session_);
    // Registered before navigating, so the counting script runs before any of the page's own
    // scripts and `start` marks the page's beginning.
    browser_->call("Page.addScriptToEvaluateOnNewDocument", {{"source", kCounting}}, session_);
    browser_->call("Emulation.setDeviceMetricsOverride",
                   {{"width", 1280}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}}, session_);
    browser_->call("Page.navigate", {{"url", address}}, session_);
    const auto blocks = std::to_string(document.blocks.size());
    // The assignment runs only once the row count matches; the `||` keeps the first time recorded,
    // so later polls do not move it. `performance.now()` is positive, so the expression stays
    // true.
    if (!waitFor("window.__pageBench && document.querySelectorAll('#blocks-list tr').length === " + blocks +
                 " && "
                 "(window.__pageBench.listed = window.__pageBench.listed || performance.now())"))
        failPageBench("the page did not show the blocks");
    // Long tasks are reported after they end.
    run("await new Promise((resolve) => setTimeout(resolve, 300))");
    // Both times come from the page's own clock: e.g. start 12 ms and listed 850 ms give an
    // opening of 838 ms.
    opening_ = evaluate(
        "({ ms: window.__pageBench.listed - window.__pageBench.start, longest: window.__pageBench.longest, over: "
        "window.__pageBench.over })");
}

AgentPage::~AgentPage() {
    // The browser is shut before the agent is sent SIGTERM and awaited.
    browser_.reset();
    if (agent_ && agent_->signal(SIGTERM)) (void)agent_->waitForExit(testing::kPatience);
}

std::map<std::string, std::string> AgentPage::environment() const {
    return {{"STILLMOOR_ROOT", root_.path().string()}, {"STILLMOOR_UPDATE_URL", noUpdateSite_.address()}};
}

json AgentPage::measure(const std::string& action, const std::string& done) {
    auto value = browser_->evaluate(session_, measured(action, done), kPageDeadline);
    if (!value || !value->is_object()) failPageBench("the page did not run: " + action);
    return *value;
}

// The script is wrapped in an async function that returns true, so a script that finishes always
// yields a value and any absent result means it threw or timed out.
void AgentPage::run(const std::string& script) {
    if (!browser_->evaluate(session_, "(async () => {" + script + "; return true; })()", kPageDeadline))
        failPageBench("failed: " + script);
}

bool AgentPage::waitFor(const std::string& expression, std::chrono::milliseconds deadline) {
    return browser_->waitFor(session_, expression, deadline);
}

json AgentPage::evaluate(const std::string& expression) {
    auto value = browser_->evaluate(session_, expression, kPageDeadline);
    if (!value) failPageBench("failed: " + expression);
    return *value;
}

void AgentPage::openBlock(const std::string& name) {
    // Matches the block's button by exact text; when none matches, `find` yields undefined and the
    // click throws, which `run` reports as a failure.
    run("Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => b.textContent === " +
        testing::javaScriptLiteral(name) + ").click()");
    if (!waitFor("!document.getElementById('editor').hidden && "
                 "document.getElementById('editor-heading').textContent.includes(" +
                 testing::javaScriptLiteral(name) + ")"))
        failPageBench("the block did not open: " + name);
}

void AgentPage::pickFile(const std::string& button, const std::string& name) {
    run("document.querySelector(" + testing::javaScriptLiteral(button) + ").click()");
    // The chooser's entry is found by its checkbox's aria-label equal to `name`, and its label is
    // clicked, which selects the file without confirming the dialog.
    const std::string file =
        "dialog.pagehost-chooser li:has(input[aria-label=" + testing::javaScriptLiteral(name) + "]) label";
    if (!waitFor("document.querySelector(" + testing::javaScriptLiteral(file) + ")"))
        failPageBench("the chooser did not show " + name);
    run("document.querySelector(" + testing::javaScriptLiteral(file) + ").click()");
}

shared::Settings monthsDocument(int sites, std::size_t siteBytes) {
    shared::Settings settings;
    // The nine blocks are named "Block 1" to "Block 9".
    for (int b = 0; b < 9; ++b) settings.blocks["Block " + std::to_string(b + 1)] = shared::makeDefaultBlock();
    for (int i = 0; i < sites; ++i) {
        auto site = "site" + std::to_string(i) + ".example.com/articles/";
        site.resize(siteBytes, 'a');
        // `resize` pads with 'a' up to `siteBytes` or truncates to it; sites go round-robin over
        // blocks 1 to 8, so with 10 sites "Block 1" gets sites 0 and 8.
        settings.blocks["Block " + std::to_string(i % 8 + 1)].web.push_back(std::move(site));
    }
    // Assigned after the loop, so "Block 9" holds exactly this one website.
    settings.blocks["Block 9"].web = {"imported.example"};
    settings.settings.show24hour = "true";
    return settings;
}

std::string listFile(const std::string& prefix, int lines, std::size_t lineBytes) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * lineBytes);
    for (int i = 0; i < lines; ++i) {
        auto entry = prefix + std::to_string(i) + ".example.com/";
        // Each entry is cut or padded to `lineBytes - 1` characters so that with its line break
        // every line is exactly `lineBytes`, e.g. 40 gives 39 characters plus '\n', matching the
        // reserved `lines * lineBytes`.
        entry.resize(lineBytes - 1, 'a');
        text += entry;
        text += '\n';
    }
    return text;
}

}  // namespace stillmoor::bench
