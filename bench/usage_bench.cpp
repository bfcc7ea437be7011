// Usage queries and top charts over half a year of statistics (bench/statistics_fixture.h).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "app/stats/chart_request.h"
#include "bench/smoke.h"
#include "bench/statistics_fixture.h"
#include "shared/usage_queries.h"

namespace stillmoor::bench {
namespace {

StatisticsFixture& fixtureOf(const benchmark::State& state) {
    return state.range(0) == 0 ? heavyStatistics() : realisticStatistics();
}

void labelShape(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "heavy" : "realistic"); }

void blockUsageOver(benchmark::State& state, std::string_view users, int days) {
    auto& f = fixtureOf(state);
    const shared::UsageContext context = f.usage();
    const Date start = f.dayStart(100);
    std::int64_t seconds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            seconds = shared::blockUsage(context, "Bench", users, start, shared::addingDays(start, days)));
    }
    state.counters["seconds"] = static_cast<double>(seconds);
    labelShape(state);
}

void BM_BlockUsageOneDay(benchmark::State& state) { blockUsageOver(state, "all", 1); }
BENCHMARK(BM_BlockUsageOneDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BlockUsageOneDayOwnAccount(benchmark::State& state) { blockUsageOver(state, "custom", 1); }
BENCHMARK(BM_BlockUsageOneDayOwnAccount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BlockUsageOneWeek(benchmark::State& state) { blockUsageOver(state, "all", 7); }
BENCHMARK(BM_BlockUsageOneWeek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SessionsOneDay(benchmark::State& state) {
    auto& f = fixtureOf(state);
    const shared::UsageContext context = f.usage();
    const Date start = f.dayStart(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            shared::continuousBlockUsage(context, "Bench", start, shared::addingDays(start, 1), 25));
    labelShape(state);
}
BENCHMARK(BM_SessionsOneDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A website entry whose expression backtracks without end against a 60-character exception: the
// whole query over one day of the heavy file.
void BM_PathologicalEntry(benchmark::State& state) {
    auto& f = heavyStatistics();
    shared::Settings settings = f.settings;
    shared::Block& block = settings.blocks["Bench"];
    block.web.push_back("*a*a*a*a*a*a*a*b");
    block.exceptions.push_back(std::string(60, 'a'));
    shared::UsageContext context = f.usage();
    context.settings = &settings;
    const Date start = f.dayStart(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(shared::blockUsage(context, "Bench", "all", start, shared::addingDays(start, 1)));
}
BENCHMARK(BM_PathologicalEntry)->Unit(benchmark::kMillisecond)->Iterations(1);

// Twenty entries of thirty wildcards each against a thousand near misses of 2,000 characters: the
// LIKE side of a pathological list, over today.
void BM_ManyWildcardsAgainstLongItems(benchmark::State& state) {
    auto& f = longItemStatistics();
    shared::Settings settings;
    shared::Block block;
    for (int i = 0; i < 20; ++i) {
        std::string entry;
        for (int k = 0; k < 30; ++k) entry += "*a";
        block.web.push_back(entry + "*b" + std::to_string(i));
    }
    settings.blocks["Wild"] = std::move(block);
    shared::UsageContext context = f.usage();
    context.settings = &settings;
    const Date start = f.dayStart(kDays - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(shared::blockUsage(context, "Wild", "all", start, shared::addingDays(start, 1)));
}
BENCHMARK(BM_ManyWildcardsAgainstLongItems)->Unit(benchmark::kMillisecond);

shared::Settings hundredThousandEntries() {
    shared::Settings settings;
    shared::Block block;
    block.enabled = "true";
    for (int i = 0; i < fullOr(100'000, 10'000); ++i) block.web.push_back("site" + std::to_string(i) + ".com");
    for (int i = 0; i < 10; ++i) block.exceptions.push_back("www.site" + std::to_string(3 * i) + ".com");
    settings.blocks["Large"] = std::move(block);
    return settings;
}

// A block of 100,000 websites (10,000 in the smoke run) and ten exceptions over one day of the
// heavy file, each evaluation on its own: time and the process's peak memory during the evaluations.
void BM_HundredThousandEntries(benchmark::State& state) {
    auto& f = heavyStatistics();
    const shared::Settings settings = hundredThousandEntries();
    shared::UsageContext context = f.usage();
    context.settings = &settings;
    const Date start = f.dayStart(100);
    resetPeakMemory();
    const double resident = residentMegabytes();
    std::int64_t seconds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(seconds =
                                     shared::blockUsage(context, "Large", "all", start, shared::addingDays(start, 1)));
    }
    state.counters["seconds"] = static_cast<double>(seconds);
    // Above what the process held before (the statistics files' pages among it).
    state.counters["peakGrowthMB"] = peakMemoryMegabytes() - resident;
}
BENCHMARK(BM_HundredThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(iterations(3));

// The same as the agent evaluates it: the compiled lists kept from the first evaluation.
void BM_HundredThousandEntriesKept(benchmark::State& state) {
    auto& f = heavyStatistics();
    const shared::Settings settings = hundredThousandEntries();
    shared::UsagePatternCache patterns;
    shared::UsageContext context = f.usage();
    context.settings = &settings;
    context.patterns = &patterns;
    const Date start = f.dayStart(100);
    shared::UsagePass(context).blockUsage("Large", "all", start, shared::addingDays(start, 1));
    resetPeakMemory();
    const double resident = residentMegabytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            shared::UsagePass(context).blockUsage("Large", "all", start, shared::addingDays(start, 1)));
    }
    state.counters["peakGrowthMB"] = peakMemoryMegabytes() - resident;
}
BENCHMARK(BM_HundredThousandEntriesKept)->Unit(benchmark::kMillisecond)->Iterations(iterations(10));

// One chart over the 30 days that begin on day 150 of the file.
void runChart(benchmark::State& state, std::string_view chart, std::string_view options) {
    auto& f = fixtureOf(state);
    const stats::ChartContext context{&f.settings, nullptr, nullptr, f.helper, f.browser};
    const Date start = f.dayStart(150);
    const std::string from = std::to_string(static_cast<std::int64_t>(start.secondsSince1970()));
    const std::string to = std::to_string(static_cast<std::int64_t>(shared::addingDays(start, 30).secondsSince1970()));
    std::size_t length = 0;
    for (auto _ : state) {
        auto answer = stats::buildStatisticsChart(context, chart, options, "all", from, to);
        length = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["bytes"] = static_cast<double>(length);
    labelShape(state);
}

void BM_WebTop10ThirtyDays(benchmark::State& state) { runChart(state, "web-top10", "all"); }
BENCHMARK(BM_WebTop10ThirtyDays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AppTop10ThirtyDays(benchmark::State& state) { runChart(state, "app-top10", "all"); }
BENCHMARK(BM_AppTop10ThirtyDays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WebSearchThirtyDays(benchmark::State& state) { runChart(state, "web-search-domain", "site1"); }
BENCHMARK(BM_WebSearchThirtyDays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Sizes of the two files of each shape, with the agent's indexes and without.
void BM_StatisticsFileSize(benchmark::State& state) {
    auto& f = fixtureOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(f.fileBytes());
    state.counters["megabytes"] = static_cast<double>(f.fileBytes()) / 1e6;
    state.counters["withoutIndexesMB"] = static_cast<double>(f.bytesWithoutIndexes) / 1e6;
    labelShape(state);
}
BENCHMARK(BM_StatisticsFileSize)->Arg(0)->Arg(1)->Iterations(1);

}  // namespace
}  // namespace stillmoor::bench
