// The settings page with a block of 5,000 websites, in headless Chromium over the DevTools
// protocol: opening the block, adding one site, and find as you type. Each figure is taken in the
// page, from the user's action until the next frame has been drawn, so style, layout and paint
// are counted along with the script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/page_document.h"
#include "app/ui/script_router.h"
#include "platform/clock.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_workspace.h"
#include "platform/page_host.h"
#include "shared/settings.h"
#include "tests/support/headless_browser.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench {
namespace {

using nlohmann::json;

constexpr int kSites = 5000;
constexpr const char* kBlock = "Distractions";

// Host names of the kind people block, all different.
json sites() {
    static constexpr std::array<const char*, 16> kWords = {"news", "video", "social", "shop",  "games",  "forum",
                                                           "chat", "sport", "music",  "photo", "stream", "deals",
                                                           "blog", "wiki",  "radio",  "travel"};
    static constexpr std::array<const char*, 6> kEndings = {".com", ".net", ".org", ".io", ".tv", ".co.uk"};
    json list = json::array();
    for (int i = 0; i < kSites; ++i) {
        list.push_back(std::string(kWords[i % kWords.size()]) + std::to_string(i) + "-" +
                       kWords[(i / 7) % kWords.size()] + kEndings[i % kEndings.size()]);
    }
    return list;
}

// A new block as the agent writes it, with the websites `web`.
json block(json web) {
    shared::Settings settings;
    settings.blocks["new"] = shared::makeDefaultBlock();
    auto encoded = json::parse(shared::encodeSettings(settings).value_or("{}"), nullptr, false);
    json value = encoded.is_discarded() ? json::object() : encoded["blocks"]["new"];
    value["web"] = std::move(web);
    return value;
}

// The tree whose page is measured: this one, or another checkout named by STILLMOOR_PAGE_ROOT, so
// that two versions of the page can be held side by side.
std::filesystem::path pageRoot() {
    const char* other = std::getenv("STILLMOOR_PAGE_ROOT");
    return other && *other ? std::filesystem::path(other) : std::filesystem::path(STILLMOOR_SOURCE_DIR);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "page bench: %s\n", what.c_str());
    std::exit(1);
}

// The page served by the page host, its messages answered as the agent answers them, in one browser
// tab shared by every benchmark below.
class Page {
public:
    static Page& instance() {
        static Page page;
        return page;
    }

    // The milliseconds the page reports for `script`, an async function body that returns them.
    double measure(const std::string& script) {
        auto value = browser_->evaluate(session_, "(async () => {" + script + "})()");
        main_.drain();
        if (!value || !value->is_number()) fail("the page did not run: " + script);
        return value->get<double>();
    }

    void run(const std::string& script) {
        if (!browser_->evaluate(session_, "(async () => {" + script + "; return true; })()")) fail("failed: " + script);
        main_.drain();
    }

private:
    Page() {
        if (!testing::HeadlessBrowser::installed()) fail(testing::HeadlessBrowser::kMissing);
        if (!host_) fail("the page host did not start");
        host_->webView().setHandlers(ui::ScriptRouter::messageNames(),
                                     {{}, [this](const platform::ScriptMessage& message) { answer(message); }, {}, {}});
        host_->webView().loadPage(pageRoot() / "web/index.html");
        browser_ = testing::HeadlessBrowser::start(root_.path() / "browser", root_.path() / "browser.log");
        if (!browser_) fail("headless Chromium did not start");
        auto opened = browser_->open(host_->address());
        if (!opened) fail("the page did not open");
        session_ = *opened;
        browser_->call("Emulation.setDeviceMetricsOverride",
                       {{"width", 1280}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}}, session_);
        const bool shown = testing::pollUntil([&] {
            main_.drain();
            auto value = browser_->evaluate(session_, "document.querySelectorAll('#blocks-list tr').length === 2");
            return value && *value == true;
        });
        if (!shown) fail("the page did not show the blocks");
    }

    void answer(const platform::ScriptMessage& message) {
        if (message.name != "GetValue") return;
        const auto body = json::parse(message.body);
        const auto value = body["value"].get<std::string>();
        json answer = json::object();
        if (value == "settings") answer = document_;
        if (value == "locks") {
            // What the document leaves out reads as the codec's default.
            auto whole = json::parse(shared::encodeSettings(shared::Settings{}).value_or("{}"));
            whole["blocks"] = document_["blocks"];
            whole["settings"].update(document_["settings"]);
            whole["additional"].update(document_["additional"]);
            const auto settings = shared::decodeSettings(whole.dump());
            if (!settings) fail("the document does not decode");
            answer = json::parse(ui::locksValue(*settings, platform::systemClock().now()));
        }
        if (value == "rules") answer = json::parse(ui::rulesValue());
        if (value == "theme") answer = "light";
        host_->webView().evaluate("resolvePromise(" + testing::javaScriptLiteral(body["promiseId"].get<std::string>()) +
                                  ", JSON.parse(" + testing::javaScriptLiteral(answer.dump()) + "), null);");
    }

    testing::TempRoot root_;
    platform::FakeSerialQueue main_{"main"};
    platform::FakeWorkspace workspace_;
    std::unique_ptr<platform::PageHost> host_ = platform::startPageHost({main_, workspace_, root_.paths()});
    std::unique_ptr<testing::HeadlessBrowser> browser_;
    std::string session_;
    json document_ = {{"blocks", {{kBlock, block(sites())}, {"Work", block({"distraction.example"})}}},
                      {"settings", {{"weekStart", "monday"}, {"theme", "light"}}},
                      {"additional", {{"users", {"tester"}}}}};
};

// Resolves once the frame after the change has been drawn.
constexpr const char* kFrame =
    "const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));";

const std::string kOpenButton = std::string(
                                    "Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => "
                                    "b.textContent === '") +
                                kBlock + "')";

void openBlock(Page& page) {
    page.run(std::string(kFrame) + "if (document.getElementById('editor').hidden) " + kOpenButton +
             ".click(); await frame()");
}

void closeBlock(Page& page) {
    page.run(std::string(kFrame) + "document.getElementById('editor-close').click(); await frame()");
}

void reportMilliseconds(benchmark::State& state, const std::vector<double>& figures) {
    state.counters["worst_ms"] = *std::max_element(figures.begin(), figures.end());
}

// A click on the block's name, until its editor is drawn with every site.
void BM_PageOpenBlock(benchmark::State& state) {
    auto& page = Page::instance();
    closeBlock(page);
    std::vector<double> figures;
    for (auto _ : state) {
        const double ms = page.measure(std::string(kFrame) + "const start = performance.now(); " + kOpenButton +
                                       ".click(); await frame(); "
                                       "const list = document.getElementById('web-list'); "
                                       "const rows = Number(list.getAttribute('aria-rowcount')) || "
                                       "list.querySelectorAll('li').length; "
                                       "if (rows < " +
                                       std::to_string(kSites) + " || !list.textContent.includes(" +
                                       testing::javaScriptLiteral(sites()[0].get<std::string>()) +
                                       ")) throw new Error('not drawn'); " + "return performance.now() - start;");
        figures.push_back(ms);
        state.SetIterationTime(ms / 1000);
        closeBlock(page);
    }
    reportMilliseconds(state, figures);
}
BENCHMARK(BM_PageOpenBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Adds one site through the form, until the list shows it; undone afterwards, so that every
// addition meets 5,000 sites.
void BM_PageAddOneSite(benchmark::State& state) {
    auto& page = Page::instance();
    openBlock(page);
    std::vector<double> figures;
    int n = 0;
    for (auto _ : state) {
        const std::string site = "added" + std::to_string(n++) + ".example";
        const double ms = page.measure(std::string(kFrame) + "document.getElementById('web-input').value = '" + site +
                                       "'; await frame(); const start = performance.now(); "
                                       "document.getElementById('web-add').requestSubmit(); await frame(); "
                                       "if (!document.getElementById('web-list').textContent.includes('" +
                                       site + "')) throw new Error('not added'); return performance.now() - start;");
        figures.push_back(ms);
        state.SetIterationTime(ms / 1000);
        page.run(std::string(kFrame) + "undoAction(); await frame()");
    }
    reportMilliseconds(state, figures);
    closeBlock(page);
}
BENCHMARK(BM_PageAddOneSite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One key typed into the find bar: the page highlights every match of the text so far and moves to
// the first, as the application asks it to on each key, until the frame is drawn. The words are
// typed letter by letter; the first letters match thousands of times.
void BM_PageFindAsYouType(benchmark::State& state) {
    static constexpr std::array<const char*, 3> kWords = {"social", "stream", "news"};
    auto& page = Page::instance();
    openBlock(page);
    std::vector<double> figures;
    std::size_t word = 0;
    std::size_t typed = 0;
    for (auto _ : state) {
        const std::string text = std::string(kWords[word]).substr(0, ++typed);
        const double ms =
            page.measure(std::string(kFrame) +
                         "const start = performance.now(); "
                         "customSearch_HighlightAllOccurencesOfString('" +
                         text + "'); customSearch_SearchNext(); await frame(); return performance.now() - start;");
        figures.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (typed == std::string(kWords[word]).size()) {
            page.run(std::string(kFrame) + "customSearch_RemoveAllHighlights(); await frame()");
            word = (word + 1) % kWords.size();
            typed = 0;
        }
    }
    page.run("customSearch_RemoveAllHighlights()");
    reportMilliseconds(state, figures);
    closeBlock(page);
}
BENCHMARK(BM_PageFindAsYouType)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(32);

}  // namespace
}  // namespace stillmoor::bench
