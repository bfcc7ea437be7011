#pragma once

// The smoke run (STILLMOOR_BENCH_SMOKE=1): every benchmark once, at its smallest size, so that one
// that no longer runs fails the test run that starts it, without the minutes the figures need.
// Registrations are made before main, so the switch is read from the environment, not a flag.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace stillmoor::bench {

inline bool smokeRun() {
    static const bool on = [] {
        const char* value = std::getenv("STILLMOOR_BENCH_SMOKE");
        return value && std::string_view(value) == "1";
    }();
    return on;
}

// `full` in a run for figures, `smoke` in the smoke run: the size of a fixture too large for it.
template <class T>
T fullOr(T full, T smoke) {
    return smokeRun() ? smoke : full;
}

// A benchmark's fixed count of iterations; one in the smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount full) {
    return fullOr<benchmark::IterationCount>(full, 1);
}

// Registers a run for each argument given, smallest first; in the smoke run for the first alone.
// For Apply: `BENCHMARK(f)->Apply(bench::sizes<10, 5000>)`.
template <std::int64_t First, std::int64_t... Rest>
void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(First);
    if (!smokeRun()) (benchmark->Arg(Rest), ...);
}

}  // namespace stillmoor::bench
