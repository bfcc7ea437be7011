#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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
