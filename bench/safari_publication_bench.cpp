// The second's publication for the Safari extension on a month's document of 1, 5 and 20 MiB, every
// block blocking, into the real suite file: with nothing changed, and with one flag switched each
// time. How many times each publication read and wrote the suite's file.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "app/agent/engine_outputs.h"
#include "app/agent/usage_accumulators.h"
#include "app/browsers/safari_publisher.h"
#include "app/storage/current_settings.h"
#include "app/storage/storage_context.h"
#include "bench/settings_fixture.h"
#include "bench/smoke.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_system.h"
#include "platform/user_defaults.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench::safari_publication {
namespace {

// The real file system, counting the suite's reads and writes.
class CountingFileSystem final : public platform::ForwardingFileSystem {
public:
    platform::FileRead readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const override {
        reads.fetch_add(1);
        return ForwardingFileSystem::readBounded(path, maxBytes);
    }
    platform::Done replaceAtomically(const std::filesystem::path& path, std::string_view contents,
                                     unsigned mode) override {
        writes.fetch_add(1);
        return ForwardingFileSystem::replaceAtomically(path, contents, mode);
    }

    mutable std::atomic<long> reads{0};
    std::atomic<long> writes{0};
};

struct Publisher {
    explicit Publisher(int megabytes) {
        auto document = monthDocument(megabytes);
        auto outputs = std::make_shared<agent::EngineOutputs>();
        for (const auto& [name, block] : document.blocks) {
            shared::BlockInfo info;
            info.blockList = block.web;
            outputs->blockInfos[name] = std::move(info);
        }
        published.publish(std::move(outputs));
        currentSettings.replace(std::move(document));
        suite = platform::openUserDefaults(paths, platform::kAppGroupSuite, fileSystem, monotonic);
    }

    void publish() {
        browsers::publishSharedDefaults({clock, paths, currentSettings, databases, usage, *suite, console}, published,
                                        publication);
    }

    testing::TempRoot root;
    platform::Paths paths = root.paths();
    platform::FakeClock clock{Date::fromSecondsSince1970(1719741600)};
    storage::CurrentSettings currentSettings;
    storage::Databases databases;
    agent::UsageAccumulators usage;
    CountingFileSystem fileSystem;
    platform::FakeMonotonicClock monotonic;
    std::unique_ptr<platform::UserDefaults> suite;
    std::ostringstream console;
    agent::PublishedOutputs published;
    browsers::SafariPublication publication;
};

// The agent publishes once a second: a publication two seconds after the suite's last write reads
// the file once more and takes its version as settled (platform/user_defaults.h). Each measured
// publication comes after such a one.
void settleAndPublish(Publisher& publisher) {
    publisher.monotonic.advance(std::chrono::seconds(2));
    publisher.publish();
}

// Range 0: the document's MiB; range 1: 1 when a flag is switched before each publication.
void BM_SafariPublication(benchmark::State& state) {
    Publisher publisher(static_cast<int>(state.range(0)));
    const bool switching = state.range(1) == 1;
    publisher.publish();
    if (!publisher.suite || publisher.fileSystem.writes.load() == 0)
        return state.SkipWithError("the first publication was not written");
    settleAndPublish(publisher);
    long reads = 0;
    long writes = 0;
    bool on = false;
    for (auto _ : state) {
        if (switching) {
            on = !on;
            publisher.currentSettings.update(
                [&](shared::Settings& s) { s.settings.blockCharity = on ? "true" : "false"; });
        }
        const long readsBefore = publisher.fileSystem.reads.load();
        const long writesBefore = publisher.fileSystem.writes.load();
        const auto start = std::chrono::steady_clock::now();
        publisher.publish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        reads += publisher.fileSystem.reads.load() - readsBefore;
        writes += publisher.fileSystem.writes.load() - writesBefore;
        if (switching) settleAndPublish(publisher);
    }
    const auto publications = static_cast<double>(state.iterations());
    state.counters["reads"] = static_cast<double>(reads) / publications;
    state.counters["writes"] = static_cast<double>(writes) / publications;
    if (!publisher.console.str().empty()) state.SkipWithError(publisher.console.str().c_str());
}

// Both cases at each size, smallest first; in the smoke run at the smallest alone.
void sizesBothWays(benchmark::internal::Benchmark* benchmark) {
    for (int megabytes : {1, 5, 20}) {
        for (int switched : {0, 1}) benchmark->Args({megabytes, switched});
        if (smokeRun()) break;
    }
}
BENCHMARK(BM_SafariPublication)
    ->Apply(sizesBothWays)
    ->ArgNames({"MiB", "switched"})
    ->Iterations(iterations(10))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::bench::safari_publication
