// The Safari extension's checks against large published block lists: a page check walks every
// block's lists, and a change of the published list builds them again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/smoke.h"
#include "safari-extension/url_matcher.h"
#include "safari-extension/youtube_matcher.h"
#include "shared/block_list_info.h"

namespace stillmoor::appex {
namespace {

constexpr int kSafariBlocks = 20;
constexpr int kSafariEntriesPerBlock = 500;

shared::BlockListInfo largeBlockList() {
    shared::BlockListInfo blocks;
    for (int b = 0; b < kSafariBlocks; ++b) {
        shared::BlockInfo info;
        for (int e = 0; e < kSafariEntriesPerBlock; ++e) {
            info.blockList.push_back("site" + std::to_string(b) + "-" + std::to_string(e) + ".example/*/path");
        }
        info.exceptionList = {"site0-0.example/free", "youtube.com/@allowed"};
        blocks["Block " + std::to_string(b)] = std::move(info);
    }
    return blocks;
}

// An address no rule matches, so every rule of every block is tried.
void BM_MatchUrlUnblocked(benchmark::State& state) {
    const RuleContext context{std::make_shared<const PublishedRules>(compileRules(largeBlockList())), false, false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(matchUrl(context, "https://www.unrelated.example/some/page?x=1"));
    }
    state.counters["rules"] = kSafariBlocks * kSafariEntriesPerBlock;
}
BENCHMARK(BM_MatchUrlUnblocked)->Unit(benchmark::kMicrosecond);

void BM_MatchYouTubeUnblocked(benchmark::State& state) {
    const RuleContext context{std::make_shared<const PublishedRules>(compileRules(largeBlockList())), false, false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            matchYouTube(context, "https://www.youtube.com/watch?v=abc", "https://www.youtube.com/@someone"));
    }
}
BENCHMARK(BM_MatchYouTubeUnblocked)->Unit(benchmark::kMicrosecond);

// A long address against the 10,000 rules and a wildcard rule that blocks it, in the last block
// visited, so that every block's lists are walked first. The time must grow with the address's
// length and no faster.
void BM_MatchLongAddress(benchmark::State& state) {
    shared::BlockListInfo blocks = largeBlockList();
    blocks["Block 9z"].blockList = {"*casino*bonus*"};
    const RuleContext context{std::make_shared<const PublishedRules>(compileRules(blocks)), false, false};
    std::string address = "https://x.org/casino-bonus?ref=";
    while (address.size() < static_cast<std::size_t>(state.range(0))) address += "casino";
    bool blocked = false;
    for (auto _ : state) benchmark::DoNotOptimize(blocked = matchUrl(context, address).verdict.blocks());
    state.counters["blocked"] = blocked;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MatchLongAddress)
    ->Apply(bench::sizes<1 << 20, 4 << 20, 16 << 20>)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// What a refresh pays when the agent has published a changed list.
void BM_CompilePublishedRules(benchmark::State& state) {
    const shared::BlockListInfo blocks = largeBlockList();
    for (auto _ : state) benchmark::DoNotOptimize(compileRules(blocks));
}
BENCHMARK(BM_CompilePublishedRules)->Unit(benchmark::kMillisecond);

// The same and the first check against the new list, which compiles the rules it tries.
void BM_CompileAndCheckOnce(benchmark::State& state) {
    const shared::BlockListInfo blocks = largeBlockList();
    for (auto _ : state) {
        const RuleContext context{std::make_shared<const PublishedRules>(compileRules(blocks)), false, false};
        benchmark::DoNotOptimize(matchUrl(context, "https://www.site19-499.example/a/b/path?x=1"));
    }
}
BENCHMARK(BM_CompileAndCheckOnce)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::appex
