// Saves of a month's settings document (5,000 websites, about 5 MB) made in the settings page, in
// headless Chromium, through the real agent and its page host: one option switched, and one list
// imported at the import's limit and saved; and one website added to or removed from a block that
// holds a hosts-style list of a million, and saved. Each reports the bytes the page sent and
// received while it lasted, the time from the click to the page's word that it is stored, and the
// longest task of the page meanwhile: the longest a click would have waited.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/agent_page.h"
#include "bench/smoke.h"
#include "shared/settings.h"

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

// A hosts-style list imported and kept as one block: "Big" holds `sites` websites of about 16
// bytes (55,000 to the MiB of the document), beside a block of one.
shared::Settings largeBlockDocument(int sites) {
    std::vector<std::string> web;
    web.reserve(static_cast<std::size_t>(sites));
    for (int i = 0; i < sites; ++i) web.push_back("site" + std::to_string(i) + ".test");
    shared::Settings settings;
    settings.blocks["Big"] = shared::makeDefaultBlock();
    settings.blocks["Big"].web = std::move(web);
    settings.blocks["Work"] = shared::makeDefaultBlock();
    settings.blocks["Work"].web = {"distraction.example"};
    return settings;
}

// Whether the open block's list of websites counts `entries`.
std::string listCounts(int entries) {
    return "document.getElementById('web-count').textContent === '" + std::to_string(entries) + " entries'";
}

// One website added to "Big" through the form (range(1) 0), or its first one removed with its row's
// button (1), in a document of range(0) MiB, then saved through the agent, until the page says it
// is stored: the longest task of the page during the save (`longest_task_ms`, the longest of the
// iterations), and during the edit before it (`edit_longest_task_ms`).
void BM_PageSaveOneWebsiteOfLargeBlock(benchmark::State& state) {
    const int sites = fullOr(static_cast<int>(state.range(0)) * 55000, 500);
    const bool removing = state.range(1) == 1;
    AgentPage page(largeBlockDocument(sites), {});
    page.openBlock("Big");
    // As long as a user takes to type a website: the page reads the list's entries meanwhile.
    page.run("await new Promise((resolve) => setTimeout(resolve, " + std::to_string(fullOr(5000, 0)) + "))");
    int entries = sites;
    double longest = 0;
    double editLongest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        json edit;
        if (removing) {
            edit = page.measure("document.querySelector('#web-list li button.remove').click()", listCounts(--entries));
        } else {
            page.run("document.getElementById('web-input').value = 'added" + std::to_string(entries) + ".example'");
            edit = page.measure("document.getElementById('web-add').requestSubmit()", listCounts(++entries));
        }
        editLongest = std::max(editLongest, edit["longest"].get<double>());
        state.ResumeTiming();
        const auto saved = page.measure("document.getElementById('editor-save').click()", kPageAnswered);
        report(state, saved, "Saved.");
        longest = std::max(longest, saved["longest"].get<double>());
    }
    state.counters["longest_task_ms"] = longest;
    state.counters["edit_longest_task_ms"] = editLongest;
}

// The smoke run takes each edit once, on a small block.
void largeBlockSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"MiB", "removed"});
    for (const int removed : {0, 1}) {
        benchmark->Args({5, removed});
        if (!smokeRun()) benchmark->Args({20, removed});
    }
}
BENCHMARK(BM_PageSaveOneWebsiteOfLargeBlock)
    ->Apply(largeBlockSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterations(3));

}  // namespace
}  // namespace stillmoor::bench::page_save
