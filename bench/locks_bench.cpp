// What holds each block, as the settings page is given it with every document ("GetValue"
// "locks"): the reading of every block and, for each held one, what of its lock the guard lets
// change, found by asking the guard. A document of 50 blocks, one of them a running, locked block
// of 5,000 websites.
#include <benchmark/benchmark.h>

#include <string>

#include "app/ui/page_document.h"
#include "platform/local_calendar.h"
#include "shared/settings.h"

namespace stillmoor {
namespace {

shared::Settings document(const std::string& lock) {
    shared::Settings settings;
    for (int i = 0; i < 49; ++i) {
        auto block = shared::makeDefaultBlock();
        block.web = {"news" + std::to_string(i) + ".example"};
        settings.blocks["Block " + std::to_string(i)] = std::move(block);
    }
    auto held = shared::makeDefaultBlock();
    held.enabled = "true";
    held.lock = lock;
    held.password = "secret";
    for (int i = 0; i < 5000; ++i) held.web.push_back("site" + std::to_string(i) + ".example");
    settings.blocks["Distractions"] = std::move(held);
    return settings;
}

// Arg 0: the big block runs unlocked; 1: locked behind its password.
void BM_LocksValue(benchmark::State& state) {
    const auto settings = document(state.range(0) == 0 ? "none" : "password");
    const Date now = *platform::local_calendar::date(2026, 3, 4, 12, 0, 3);
    for (auto _ : state) benchmark::DoNotOptimize(ui::locksValue(settings, now));
}
BENCHMARK(BM_LocksValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor
