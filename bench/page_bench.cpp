// The settings page with a block of 5,000 websites (500 in the smoke run), in headless Chromium
// over the DevTools protocol, served and answered by the real agent: opening the block, adding one
// site, and find as you type. Each figure is taken in the page, from the user's action until the
// next frame has been drawn, so style, layout and paint are counted along with the script.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "shared/settings.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/headless_browser.h"
#include "tests/support/local_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench {
namespace {

const int kSites = fullOr(5000, 500);
constexpr const char* kBlock = "Distractions";

// Host names of the kind people block, all different.
std::vector<std::string> sites() {
    static constexpr std::array<const char*, 16> kWords = {"news", "video", "social", "shop",  "games",  "forum",
                                                           "chat", "sport", "music",  "photo", "stream", "deals",
                                                           "blog", "wiki",  "radio",  "travel"};
    static constexpr std::array<const char*, 6> kEndings = {".com", ".net", ".org", ".io", ".tv", ".co.uk"};
    std::vector<std::string> list;
    for (int i = 0; i < kSites; ++i) {
        list.push_back(std::string(kWords[i % kWords.size()]) + std::to_string(i) + "-" +
                       kWords[(i / 7) % kWords.size()] + kEndings[i % kEndings.size()]);
    }
    return list;
}

// The document the agent starts on: the block of every site, and one more.
shared::Settings pageDocument() {
    shared::Settings settings;
    auto& distractions = settings.blocks[kBlock] = shared::makeDefaultBlock();
    distractions.web = sites();
    auto& work = settings.blocks["Work"] = shared::makeDefaultBlock();
    work.web = {"distraction.example"};
    settings.settings.weekStart = "monday";
    settings.additional.users = {"tester"};
    return settings;
}

// The tree whose page is measured: this one, or another checkout named by STILLMOOR_PAGE_ROOT, so
// that two versions of the page can be held side by side.
std::filesystem::path pageRoot() {
    const char* other = std::getenv("STILLMOOR_PAGE_ROOT");
    return other && *other ? std::filesystem::path(other) : std::filesystem::path(STILLMOOR_SOURCE_DIR);
}

// The agent in a root installed from this build, on the document above, and its settings page in
// one browser tab shared by every benchmark below. A step that fails is the benchmark's error.
class Page {
public:
    // The page, opened by the first benchmark that asks; null, with the reason given to `state`,
    // when it did not open.
    static Page* open(benchmark::State& state) {
        static std::string failure;
        static const std::unique_ptr<Page> page = start(failure);
        if (!page) state.SkipWithError(("the page did not open: " + failure).c_str());
        return page.get();
    }

    ~Page() {
        browser_.reset();
        if (agent_ && agent_->signal(SIGTERM)) (void)agent_->waitForExit(testing::kPatience);
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // The milliseconds the page reports for `script`, an async function body that returns them.
    std::optional<double> measure(benchmark::State& state, const std::string& script) {
        auto value = browser_->evaluate(session_, "(async () => {" + script + "})()");
        if (value && value->is_number()) return value->get<double>();
        state.SkipWithError(("the page did not run: " + script).c_str());
        return std::nullopt;
    }

    bool run(benchmark::State& state, const std::string& script) {
        if (browser_->evaluate(session_, "(async () => {" + script + "; return true; })()")) return true;
        state.SkipWithError(("the page did not run: " + script).c_str());
        return false;
    }

private:
    Page() = default;

    static std::unique_ptr<Page> start(std::string& failure) {
        if (!testing::HeadlessBrowser::installed()) {
            failure = testing::HeadlessBrowser::kMissing;
            return nullptr;
        }
        std::unique_ptr<Page> page(new Page);
        failure = page->startAgent();
        if (failure.empty()) failure = page->openTab();
        if (!failure.empty()) page.reset();
        return page;
    }

    // Why the agent is not serving the page; empty once it is.
    std::string startAgent() {
        const auto& root = root_.path();
        if (!testing::installRoot(root)) return "the root could not be installed";
        const auto web = root / "Applications/Stillmoor Blocker.app/Contents/Resources/web";
        std::error_code error;
        if (!std::filesystem::is_symlink(web) || !std::filesystem::remove(web, error))
            return "the installed page is not a link at " + web.string();
        std::filesystem::create_directory_symlink(pageRoot() / "web", web, error);
        if (error) return "the page could not be linked: " + error.message();
        if (!testing::storeSettings(root, pageDocument())) return "the document could not be stored";
        agent_ = std::make_unique<testing::ChildProcess>(
            testing::blockerExecutable(), std::vector<std::string>{"-agent"}, environment(), root / "agent.log");
        if (!testing::pollUntil([&] { return agent_->output().find(testing::kRunningLine) != std::string::npos; }))
            return "the agent did not start: " + agent_->output();
        return "";
    }

    // Why the page is not open in a tab showing the blocks; empty once it is.
    std::string openTab() {
        const auto address = testing::askForPageAddress(*agent_, environment(), root_.path() / "client.log");
        if (!address) return "the agent printed no address";
        browser_ = testing::HeadlessBrowser::start(root_.path() / "browser", root_.path() / "browser.log");
        if (!browser_) return "headless Chromium did not start";
        auto tab = browser_->open(*address);
        if (!tab) return "no tab opened";
        session_ = *tab;
        browser_->call("Emulation.setDeviceMetricsOverride",
                       {{"width", 1280}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}}, session_);
        if (!browser_->waitFor(session_, "document.querySelectorAll('#blocks-list tr').length === 2"))
            return "the page did not show the blocks";
        return "";
    }

    std::map<std::string, std::string> environment() const {
        return {{"STILLMOOR_ROOT", root_.path().string()}, {"STILLMOOR_UPDATE_URL", noUpdateSite_.address()}};
    }

    testing::TempRoot root_;
    testing::RefusingPort noUpdateSite_;
    std::unique_ptr<testing::ChildProcess> agent_;
    std::unique_ptr<testing::HeadlessBrowser> browser_;
    std::string session_;
};

// Resolves once the frame after the change has been drawn.
constexpr const char* kFrame =
    "const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));";

const std::string kOpenButton = std::string(
                                    "Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => "
                                    "b.textContent === '") +
                                kBlock + "')";

bool openBlock(benchmark::State& state, Page& page) {
    return page.run(state, std::string(kFrame) + "if (document.getElementById('editor').hidden) " + kOpenButton +
                               ".click(); await frame()");
}

bool closeBlock(benchmark::State& state, Page& page) {
    return page.run(state, std::string(kFrame) + "document.getElementById('editor-close').click(); await frame()");
}

void reportMilliseconds(benchmark::State& state, const std::vector<double>& figures) {
    if (!figures.empty()) state.counters["worst_ms"] = *std::max_element(figures.begin(), figures.end());
}

// A click on the block's name, until its editor is drawn with every site.
void BM_PageOpenBlock(benchmark::State& state) {
    auto* page = Page::open(state);
    if (!page || !closeBlock(state, *page)) return;
    const std::string drawn =
        "const list = document.getElementById('web-list'); "
        "const rows = Number(list.getAttribute('aria-rowcount')) || list.querySelectorAll('li').length; "
        "if (rows < " +
        std::to_string(kSites) + " || !list.textContent.includes(" + testing::javaScriptLiteral(sites().front()) +
        ")) throw new Error('not drawn'); ";
    std::vector<double> figures;
    for (auto _ : state) {
        const auto ms =
            page->measure(state, std::string(kFrame) + "const start = performance.now(); " + kOpenButton +
                                     ".click(); await frame(); " + drawn + "return performance.now() - start;");
        if (!ms || !closeBlock(state, *page)) break;
        figures.push_back(*ms);
        state.SetIterationTime(*ms / 1000);
    }
    reportMilliseconds(state, figures);
}
BENCHMARK(BM_PageOpenBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(20));

// Adds one site through the form, until the list shows it; undone afterwards, so that every
// addition meets the whole list.
void BM_PageAddOneSite(benchmark::State& state) {
    auto* page = Page::open(state);
    if (!page || !openBlock(state, *page)) return;
    std::vector<double> figures;
    int n = 0;
    for (auto _ : state) {
        const std::string site = "added" + std::to_string(n++) + ".example";
        const auto ms =
            page->measure(state, std::string(kFrame) + "document.getElementById('web-input').value = '" + site +
                                     "'; await frame(); const start = performance.now(); "
                                     "document.getElementById('web-add').requestSubmit(); await frame(); "
                                     "if (!document.getElementById('web-list').textContent.includes('" +
                                     site +
                                     "')) throw new Error('not added'); "
                                     "return performance.now() - start;");
        if (!ms || !page->run(state, std::string(kFrame) + "undoAction(); await frame()")) break;
        figures.push_back(*ms);
        state.SetIterationTime(*ms / 1000);
    }
    reportMilliseconds(state, figures);
    closeBlock(state, *page);
}
BENCHMARK(BM_PageAddOneSite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(20));

// One key typed into the find bar: the page highlights every match of the text so far and moves to
// the first, as the application asks it to on each key, until the frame is drawn. The words are
// typed letter by letter; the first letters match thousands of times.
void BM_PageFindAsYouType(benchmark::State& state) {
    static constexpr std::array<const char*, 3> kWords = {"social", "stream", "news"};
    auto* page = Page::open(state);
    if (!page || !openBlock(state, *page)) return;
    std::vector<double> figures;
    std::size_t word = 0;
    std::size_t typed = 0;
    for (auto _ : state) {
        const std::string text = std::string(kWords[word]).substr(0, ++typed);
        const auto ms = page->measure(
            state, std::string(kFrame) +
                       "const start = performance.now(); "
                       "customSearch_HighlightAllOccurencesOfString('" +
                       text + "'); customSearch_SearchNext(); await frame(); return performance.now() - start;");
        if (!ms) break;
        figures.push_back(*ms);
        state.SetIterationTime(*ms / 1000);
        if (typed == std::string(kWords[word]).size()) {
            if (!page->run(state, std::string(kFrame) + "customSearch_RemoveAllHighlights(); await frame()")) break;
            word = (word + 1) % kWords.size();
            typed = 0;
        }
    }
    reportMilliseconds(state, figures);
    if (page->run(state, "customSearch_RemoveAllHighlights()")) closeBlock(state, *page);
}
BENCHMARK(BM_PageFindAsYouType)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(32));

}  // namespace
}  // namespace stillmoor::bench
