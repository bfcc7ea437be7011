#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/smoke.h"

namespace {

// The display the flags ask for, keeping the runs that ended in an error: the library shows them
// and still ends with success, which would let a benchmark that no longer runs pass unseen.
class ErrorKeepingReporter final : public benchmark::BenchmarkReporter {
public:
    // The display is the library's own, kept by it for the whole run.
    explicit ErrorKeepingReporter(benchmark::BenchmarkReporter& display) : display_(display) {}

    bool ReportContext(const Context& context) override {
        display_.SetOutputStream(&GetOutputStream());
        display_.SetErrorStream(&GetErrorStream());
        return display_.ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) errors_.push_back(run.benchmark_name() + ": " + run.error_message);
        }
        display_.ReportRuns(runs);
    }
    void Finalize() override { display_.Finalize(); }

    const std::vector<std::string>& errors() const { return errors_; }

private:
    benchmark::BenchmarkReporter& display_;
    std::vector<std::string> errors_;
};

}  // namespace

// Every benchmark runs in one fixed zone, as the tests do. The status is 1 when a benchmark ended
// in an error or none ran.
int main(int argc, char** argv) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    std::vector<char*> arguments(argv, argv + argc);
    // Any iteration takes longer than no time, so each benchmark that counts its own runs once; a
    // flag given after it still wins.
    std::string once = "--benchmark_min_time=0";
    if (stillmoor::bench::smokeRun()) arguments.insert(arguments.begin() + 1, once.data());
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    ErrorKeepingReporter reporter(*benchmark::CreateDefaultDisplayReporter());
    const auto ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ran == 0) {
        std::fprintf(stderr, "No benchmark ran.\n");
        return 1;
    }
    for (const auto& error : reporter.errors()) std::fprintf(stderr, "Failed: %s\n", error.c_str());
    return reporter.errors().empty() ? 0 : 1;
}
