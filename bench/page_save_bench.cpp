// Saves of a month's settings document (5,000 websites, about 5 MB) made in the settings page, in
// headless Chromium, through the real agent and its page host: one option switched, and one list
// imported at the import's limit and saved. Each reports the bytes the page sent and received
// while it lasted, the time from the click to the page's word that it is stored, and the longest
// task of the page meanwhile: the longest a click would have waited.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bench/agent_page.h"
#include "bench/smoke.h"

namespace stillmoor::bench::page_save {
namespace {

using nlohmann::json;

const int kSites = fullOr(5000, 50);
constexpr std::size_t kSiteBytes = 1000;
// The list imported: exactly the most an import reads, in lines within the most it takes.
const int kImportedLines = fullOr(4096, 16);
constexpr std::size_t kImportedLineBytes = 4096;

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
    AgentPage page(monthsDocument(kSites, kSiteBytes), {});
    page.run("document.querySelector('.tab[data-view=prefs]').click()");
    if (!page.waitFor("document.getElementById('pref-show24hour')")) failPageBench("the preferences did not show");
    for (auto _ : state) {
        report(state, page.measure("document.getElementById('pref-show24hour').click()", kPageAnswered), "Saved.");
    }
}
BENCHMARK(BM_PageSaveOneOption)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations(5));

// A list of exactly the most an import reads imported into a block, then saved from the editor.
void BM_PageSaveImportAtLimit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        AgentPage page(monthsDocument(kSites, kSiteBytes),
                       {{"limit.txt", listFile("imported", kImportedLines, kImportedLineBytes)}});
        page.openBlock("Block 9");
        page.pickFile("#web-import", "limit.txt");
        page.run("document.querySelector('dialog.pagehost-chooser .pagehost-default').click()");
        if (!page.waitFor("document.getElementById('status').textContent.includes('" + std::to_string(kImportedLines) +
                              " entries added')",
                          kPageDeadline))
            failPageBench("the list was not imported");
        state.ResumeTiming();
        report(state, page.measure("document.getElementById('editor-save').click()", kPageAnswered), "Saved.");
    }
}
BENCHMARK(BM_PageSaveImportAtLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace stillmoor::bench::page_save
