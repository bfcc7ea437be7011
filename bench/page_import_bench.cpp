// The settings page's own work on a large document, in headless Chromium against the real agent
// and its page host: opening a document of 20 MB (9 blocks, 20,000 websites of 1,000 bytes),
// importing a list and a file of blocks at the import's limit into it, renaming a block of 2 MB and
// refusing a message larger than the host takes. Each reports the longest task the page ran
// meanwhile (the longest a click would have waited) and, where the page sends something, its bytes.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bench/agent_page.h"
#include "bench/smoke.h"
#include "platform/read_limits.h"
#include "tests/support/headless_browser.h"

namespace stillmoor::bench::page_import {
namespace {

using nlohmann::json;

// The smoke run, on the sanitizers' build, takes a small document and small files.
const int kSites = fullOr(20000, 200);
constexpr std::size_t kSiteBytes = 1000;
// A list of exactly the most an import reads, in lines within the most it takes.
const int kImportedLines = fullOr(4096, 64);
constexpr std::size_t kImportedLineBytes = 4096;

// A file of blocks within the most an import reads: one block of websites of 4,096 bytes.
std::string blocksFileAtLimit() {
    json web = json::array();
    const std::size_t entryBytes = kImportedLineBytes - 1 + 3;
    const auto entries = fullOr<std::size_t>((platform::read_limits::kImportedList - 64) / entryBytes, 64);
    for (std::size_t i = 0; i < entries; ++i) {
        auto entry = "large" + std::to_string(i) + ".example.com/";
        entry.resize(kImportedLineBytes - 1, 'a');
        web.push_back(std::move(entry));
    }
    return json{{"blocks", {{"Large", {{"web", std::move(web)}}}}}}.dump();
}

void report(benchmark::State& state, const json& figures) {
    state.SetIterationTime(figures["ms"].get<double>() / 1000);
    state.counters["longest_task_ms"] = figures["longest"].get<double>();
    state.counters["tasks_over_200ms"] = figures["over"].get<double>();
    if (figures.contains("sent")) state.counters["sent_bytes"] = figures["sent"].get<double>();
    if (figures.contains("said")) state.SetLabel(figures["said"].get<std::string>().substr(0, 60));
}

// From the page's navigation until it lists the blocks of a 20 MB document.
void BM_PageOpenLargeDocument(benchmark::State& state) {
    for (auto _ : state) {
        AgentPage page(monthsDocument(kSites, kSiteBytes), {});
        report(state, page.opening());
    }
}
BENCHMARK(BM_PageOpenLargeDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The file `name` (`contents`) chosen for the import `button` of the 20 MB document's page, the
// block `block` open first where named, until the page says what became of it.
void importChosen(benchmark::State& state, const std::string& name, const std::string& contents,
                  const std::string& button, const std::string& block = {}) {
    for (auto _ : state) {
        state.PauseTiming();
        AgentPage page(monthsDocument(kSites, kSiteBytes), {{name, contents}});
        if (!block.empty()) page.openBlock(block);
        page.pickFile(button, name);
        state.ResumeTiming();
        report(state, page.measure("document.querySelector('dialog.pagehost-chooser .pagehost-default').click()",
                                   kPageAnswered));
    }
}

// A list at the import's limit chosen in the chooser, until the page says what became of it: the
// 20 MB document can't hold it too, which the page finds, measuring the document a slice at a time,
// before it adds anything.
void BM_PageImportListAtLimit(benchmark::State& state) {
    importChosen(state, "limit.txt", listFile("imported", kImportedLines, kImportedLineBytes), "#web-import",
                 "Block 9");
}
BENCHMARK(BM_PageImportListAtLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A file of blocks at the import's limit chosen in the chooser, until the page says what became
// of it: a 20 MB document and such a file are more than the agent stores, which the page finds,
// measuring the document a slice at a time, before it sends anything.
void BM_PageImportBlocksAtLimit(benchmark::State& state) {
    importChosen(state, "large.smbbl", blocksFileAtLimit(), "#import-blocks");
}
BENCHMARK(BM_PageImportBlocksAtLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A block of 2 MB renamed, until the page says so: the bytes it sent.
void BM_PageRenameBlock(benchmark::State& state) {
    AgentPage page(monthsDocument(kSites, kSiteBytes), {});
    int round = 0;
    std::string name = "Block 1";
    for (auto _ : state) {
        state.PauseTiming();
        page.openBlock(name);
        page.run("document.getElementById('editor-rename').click()");
        if (!page.waitFor("document.getElementById('rename-name')")) failPageBench("the rename dialog did not open");
        name = "Renamed " + std::to_string(++round);
        page.run("const field = document.getElementById('rename-name'); field.value = " +
                 testing::javaScriptLiteral(name) + "; field.dispatchEvent(new Event('input', {bubbles: true}))");
        state.ResumeTiming();
        report(state, page.measure("document.querySelector('dialog.page-dialog button.default').click()",
                                   "document.getElementById('status').textContent.startsWith('Renamed')"));
    }
}
BENCHMARK(BM_PageRenameBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(3));

// A block grown past what one message may carry, saved, until the page says it was not: the time
// it took to refuse.
void BM_PageRefuseTooLargeMessage(benchmark::State& state) {
    AgentPage page(monthsDocument(100, 100), {});
    page.openBlock("Block 9");
    page.run(
        "const m = await import('./js/model.js'); m.change((draft) => { draft.web = draft.web.concat("
        "Array.from({ length: 11000 }, (_, i) => 'large' + i + '.example.com/' + 'a'.repeat(4000))); })");
    for (auto _ : state) {
        report(state, page.measure("document.getElementById('editor-save').click()",
                                   "document.getElementById('status').textContent.includes('larger than')"));
    }
}
BENCHMARK(BM_PageRefuseTooLargeMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(3));

}  // namespace
}  // namespace stillmoor::bench::page_import
