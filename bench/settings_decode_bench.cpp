// The settings document read from its text, as every start of the agent or a relay, every load and
// every import reads it: range(0) MiB holding one block of short websites (range(1) 0), or a
// month's shape of nine blocks with several lists and schedules (range(1) 1). Each read starts on a
// heap given back to the system, as in a process that has just started. Beside the time: the text's
// size, the peak memory above what the process held before the read, and what the decoded
// settings hold, and the pages first touched. Beside it the reader it replaced, and a run that holds
// the two to the same settings on these documents.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "bench/smoke.h"
#include "bench/statistics_fixture.h"
#include "shared/settings.h"
#include "tests/support/settings_readers.h"

namespace stillmoor::bench::settings_decode {
namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

// "s0000042.example": sixteen bytes, as long as the websites of a long imported list.
std::string shortSite(std::size_t index) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "s%07zu.example", index);
    return text.data();
}

std::string encoded(const shared::Settings& settings) {
    auto text = shared::encodeSettings(settings);
    return text ? std::move(*text) : std::string();
}

std::string oneLargeBlock(std::size_t bytes) {
    constexpr std::size_t kPerEntry = 19;  // the text, its quotes and a comma
    shared::Settings settings;
    auto& block = settings.blocks["Work"] = shared::makeDefaultBlock();
    const std::size_t fixed = encoded(settings).size();
    auto& web = block.web.edit();
    for (std::size_t i = 0; fixed + i * kPerEntry < bytes; ++i) web.push_back(shortSite(i));
    return encoded(settings);
}

// Nine blocks, most of the size in the websites of a few, with exceptions, programs, people and two
// schedule periods a day; websites of the lengths people type and paste.
std::string monthShape(std::size_t bytes) {
    static constexpr std::array<const char*, 9> kNames = {"Work",    "Social",  "News",  "Shopping", "Games",
                                                          "Evening", "Weekend", "Focus", "Sleep"};
    static constexpr std::array<int, 9> kShares = {30, 20, 15, 10, 8, 7, 5, 3, 2};  // percent of the websites
    shared::Settings settings;
    for (std::size_t b = 0; b < kNames.size(); ++b) {
        auto& block = settings.blocks[kNames[b]] = shared::makeDefaultBlock();
        block.type = "scheduled";
        block.exceptions = {std::string(shared::kLocalFilesException), "docs.example.org/" + std::to_string(b)};
        for (int app = 0; app < 6; ++app) {
            block.apps.push_back("app:Program " + std::to_string(app) + ".app:com.example.program" +
                                 std::to_string(b * 10 + static_cast<std::size_t>(app)));
        }
        for (int day = 1; day <= 7; ++day) {
            for (int period = 0; period < 2; ++period) {
                const auto start = std::to_string(day) + "," + std::to_string(8 + period * 6) + ",0";
                const auto end = std::to_string(day) + "," + std::to_string(12 + period * 6) + ",30";
                block.schedule.push_back({std::to_string(day * 2 + period), start, end, "none"});
            }
        }
        block.customUsers = {"anna", "ben"};
    }
    settings.settings.theme = "dark";
    settings.additional.users = {"anna", "ben"};
    std::size_t size = encoded(settings).size();
    std::array<std::vector<std::string>*, 100> byShare{};
    std::size_t slot = 0;
    for (std::size_t b = 0; b < kNames.size(); ++b) {
        for (int i = 0; i < kShares[b]; ++i) byShare[slot++] = &settings.blocks[kNames[b]].web.edit();
    }
    for (std::size_t i = 0; size < bytes; ++i) {
        std::string site =
            i % 3 == 0   ? "www.site" + std::to_string(i) + ".example.com"
            : i % 3 == 1 ? "*.forum" + std::to_string(i) + ".example.net/threads/" + std::to_string(i % 997)
                         : "news" + std::to_string(i) + ".example.org/section/" + std::string(i % 40, 'a') + "/article";
        size += site.size() + 3;
        byShare[(i * 37) % byShare.size()]->push_back(std::move(site));
    }
    return encoded(settings);
}

// The pages the process has touched for the first time so far: on a virtual machine each costs
// microseconds, and a read's fresh memory can cost more than its parse.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

template <class Read>
void measureReads(benchmark::State& state, Read read) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    const std::string text = state.range(1) == 0 ? oneLargeBlock(bytes) : monthShape(bytes);
    double peakGrowth = 0;
    double held = 0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        resetPeakMemory();
        const double start = residentMegabytes();
        const long faultsBefore = minorFaults();
        state.ResumeTiming();
        auto settings = read(text);
        state.PauseTiming();
        faults = std::max(faults, minorFaults() - faultsBefore);
        peakGrowth = std::max(peakGrowth, peakMemoryMegabytes() - start);
        malloc_trim(0);  // what the read freed, so that what stays is what the settings hold
        held = std::max(held, residentMegabytes() - start);
        if (!settings) state.SkipWithError("the document did not read");
        settings = shared::failed("read");  // freed before the next read starts
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["textMB"] = static_cast<double>(text.size()) / kMebibyte;
    state.counters["peakGrowthMB"] = peakGrowth;
    state.counters["heldMB"] = held;
    state.counters["pageFaults"] = static_cast<double>(faults);
}

// Each size for both shapes, each read once a repetition; in the smoke run the smallest alone.
void sizesAndShapes(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t megabytes : {1, 5, 20}) {
        for (const std::int64_t shape : {0, 1}) benchmark->Args({megabytes, shape});
        if (smokeRun()) break;
    }
    benchmark->ArgNames({"MiB", "month"})->Iterations(1)->Repetitions(fullOr(7, 1))->Unit(benchmark::kMillisecond);
}

void BM_SettingsDecode(benchmark::State& state) {
    measureReads(state, [](const std::string& text) { return shared::decodeSettings(text); });
}
BENCHMARK(BM_SettingsDecode)->Apply(sizesAndShapes);

// The reader it replaced, which parsed the whole document into a tree of JSON values first: the
// figures beside it, taken on the same machine at the same time.
void BM_SettingsDecodeThroughTree(benchmark::State& state) {
    measureReads(state, [](const std::string& text) { return testing::decodeSettingsThroughTree(text); });
}
BENCHMARK(BM_SettingsDecodeThroughTree)->Apply(sizesAndShapes);

// The two readers held to each other on the documents too large for the tests under the sanitizers:
// the same settings from each, or the benchmark fails. Timed once, for both reads.
void BM_SettingsReadersAgree(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    const std::string text = state.range(1) == 0 ? oneLargeBlock(bytes) : monthShape(bytes);
    for (auto _ : state) {
        const auto difference =
            testing::readingsDiffer(shared::decodeSettings(text), testing::decodeSettingsThroughTree(text));
        if (difference) state.SkipWithError(difference->c_str());
    }
    state.counters["textMB"] = static_cast<double>(text.size()) / kMebibyte;
}
BENCHMARK(BM_SettingsReadersAgree)->Apply([](benchmark::internal::Benchmark* benchmark) {
    sizesAndShapes(benchmark);
    benchmark->Repetitions(1);
});

}  // namespace
}  // namespace stillmoor::bench::settings_decode
