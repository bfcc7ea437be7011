// A save of one website into a large block, as the agent merges and judges it: a block "Big" of
// Arg(0) websites (a hosts-style list imported whole), one website added (Arg(1) = 0) or removed
// (1) by the writer. The merge is measured with the stored list as the writer found it (Arg(2) = 0)
// or with a website added elsewhere meanwhile (1), beside the earlier merge the tests keep as their
// reference; the guard with Big running unlocked (Arg(2) = 0) or locked (1).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/engine/lock_guard.h"
#include "app/storage/settings_merge.h"
#include "bench/smoke.h"
#include "platform/local_calendar.h"
#include "shared/settings.h"
#include "tests/app/storage/reference_merge.h"

namespace stillmoor::bench {
namespace {

// A domain of 16 to 24 characters, told apart from the others by its first letters.
std::string domain(std::mt19937& random, int index) {
    std::string label;
    for (int rest = index, i = 0; i < 5; ++i, rest /= 26) label += static_cast<char>('a' + rest % 26);
    const auto length = std::uniform_int_distribution<std::size_t>(8, 16)(random);
    while (label.size() < length) label += static_cast<char>('a' + random() % 26);
    return label + ".example";
}

struct Save {
    shared::Settings base;    // the document the writer's edits started from
    shared::Settings edited;  // the writer's
    shared::Settings stored;  // the document in force
};

// One save's documents for the arguments; the last one made is kept for the runs that follow.
const Save& save(int size, bool removes, bool elsewhere, bool locked) {
    static std::tuple<int, bool, bool, bool> madeFor{-1, false, false, false};
    static Save made;
    if (madeFor == std::tuple{size, removes, elsewhere, locked}) return made;
    made = Save{};
    std::mt19937 random(7);
    shared::Block big = shared::makeDefaultBlock();
    big.enabled = "true";
    if (locked) {
        big.lock = "password";
        big.password = "secret";
    }
    std::vector<std::string> sites;
    sites.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) sites.push_back(domain(random, i));
    big.web = std::move(sites);
    made.base.blocks["Big"] = big;
    made.base.blocks["Work"] = shared::makeDefaultBlock();
    made.edited = made.base;
    auto& edited = made.edited.blocks.at("Big").web.edit();
    if (removes) {
        edited.erase(edited.begin() + size / 2);
    } else {
        edited.push_back("page-added.example");
    }
    made.stored = made.base;
    if (elsewhere) made.stored.blocks.at("Big").web.push_back("elsewhere-added.example");
    madeFor = {size, removes, elsewhere, locked};
    return made;
}

void largeLists(benchmark::internal::Benchmark* benchmark) {
    for (const int size : smokeRun() ? std::vector<int>{1000} : std::vector<int>{275000, 1100000}) {
        for (int removes : {0, 1}) {
            for (int third : {0, 1}) benchmark->Args({size, removes, third});
        }
    }
}

const Save& saveFor(const benchmark::State& state, bool locked) {
    return save(static_cast<int>(state.range(0)), state.range(1) == 1, !locked && state.range(2) == 1, locked);
}

void BM_ListMerge(benchmark::State& state) {
    const Save& s = saveFor(state, false);
    for (auto _ : state) benchmark::DoNotOptimize(storage::mergeSettings(s.base, s.edited, s.stored));
}
BENCHMARK(BM_ListMerge)->Apply(largeLists)->Unit(benchmark::kMillisecond);

// The earlier merge of the same list, for the figures before.
void BM_ListMergeEarlier(benchmark::State& state) {
    const Save& s = saveFor(state, false);
    const auto& big = [](const shared::Settings& settings) -> const shared::TextList& {
        return settings.blocks.at("Big").web;
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::referenceMergeField(big(s.base), big(s.edited), big(s.stored)));
    }
}
BENCHMARK(BM_ListMergeEarlier)->Apply(largeLists)->Unit(benchmark::kMillisecond);

// The guard over the merged document, which looks for what each list of Big added (and, Big
// locked, removed).
void BM_ListGuard(benchmark::State& state) {
    const bool locked = state.range(2) == 1;
    const Save& s = saveFor(state, locked);
    const auto merged = storage::mergeSettings(s.base, s.edited, s.stored).merged;
    if (!merged) return state.SkipWithError("the save does not merge");
    const Date now = *platform::local_calendar::date(2026, 3, 4, 12, 0, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::lockGuard(s.stored, *merged, now, engine::ChangeAuthority::page));
    }
}
BENCHMARK(BM_ListGuard)->Apply(largeLists)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::bench
