// What a relay costs as a browser runs it, all day: the real program on the real clock, started on
// pipes on a document of 1, 5 and 20 MiB holding one running block of websites (too large for the
// reply at 5 and 20 MiB), stored by the agent's storage code in files that stay open as a running
// agent holds them. How soon its first reply comes, and what it takes over two whole minutes after
// it (two minute rebuilds): processor time, and the memory it holds at the end beside that of a
// relay on empty settings and that of the decoded settings.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/storage/settings_store.h"
#include "bench/settings_fixture.h"
#include "bench/smoke.h"
#include "shared/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/process_figures.h"

namespace stillmoor::bench::relay_rest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMebibyte = 1024.0 * 1024.0;

// One running block of websites "site<n>.com", as many as make a document of `mebibytes` MiB; of
// 64 KiB in the smoke run, as the sanitizers make a large one minutes long.
shared::Settings oneLargeBlock(std::int64_t mebibytes) {
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.startTime = "2020,1,1,0,0";
    const auto target = fullOr(static_cast<std::size_t>(mebibytes) << 20, std::size_t{64} << 10);
    for (std::size_t bytes = 0, i = 0; bytes < target; ++i) {
        block.web.push_back("site" + std::to_string(i) + ".com");
        // Its quotes and the comma after it.
        bytes += block.web.back().size() + 3;
    }
    shared::Settings settings;
    settings.blocks["Large"] = std::move(block);
    return settings;
}

// What the decoded settings hold in the allocator, in MiB: measured here, on the document's text.
double decodedMegabytes(const shared::Settings& settings) {
    const std::string text = shared::encodeSettings(settings).value();
    const auto inUse = [] {
        const auto figures = mallinfo2();
        return static_cast<double>(figures.uordblks + figures.hblkhd);
    };
    const double before = inUse();
    const auto decoded = shared::decodeSettings(text);
    const double after = inUse();
    return decoded ? (after - before) / kMebibyte : 0;
}

// The agent's files holding `settings`, as the agent saves them, in a root of their own.
class StoredRoot {
public:
    explicit StoredRoot(const shared::Settings& settings) {
        installation_.currentSettings.replace(settings);
        stored_ = storage::saveSettings(installation_.context).ok();
    }
    bool stored() const { return stored_; }
    const std::filesystem::path& root() const { return installation_.context.paths.root(); }

private:
    Installation installation_;
    bool stored_ = false;
};

// GeckoRelay on pipes, as a browser starts it; its replies are read as they come, on a thread of
// their own. Its input is closed at the end, which ends it.
class RunningRelay {
public:
    explicit RunningRelay(const std::filesystem::path& root) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        inputWrite_ = input[1];
        outputRead_ = output[0];
        started_ = Clock::now();
        process_.emplace(std::string(STILLMOOR_BINARY_DIR "/relay/GeckoRelay"), std::vector<std::string>{},
                         std::map<std::string, std::string>{{"STILLMOOR_ROOT", root.string()}}, root / "relay.log",
                         std::filesystem::path{},
                         testing::ChildExtras{.descriptors = {{input[0], STDIN_FILENO}, {output[1], STDOUT_FILENO}}});
        ::close(input[0]);
        ::close(output[1]);
        reader_ = std::thread([this] { readReplies(); });
    }
    ~RunningRelay() {
        if (inputWrite_ >= 0) ::close(inputWrite_);
        if (process_) {
            (void)process_->waitForExit(testing::kPatience);
            process_.reset();
        }
        if (reader_.joinable()) reader_.join();
        if (outputRead_ >= 0) ::close(outputRead_);
    }
    RunningRelay(const RunningRelay&) = delete;
    RunningRelay& operator=(const RunningRelay&) = delete;

    int pid() const { return process_ ? process_->pid() : -1; }
    int replies() const { return replies_; }
    // Seconds from the start to the first reply read whole; absent when none came within
    // `deadline`.
    std::optional<double> firstReply(std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        if (!process_ || !process_->started()) return std::nullopt;
        if (!changed_.wait_for(lock, deadline, [&] { return firstReply_.has_value(); })) return std::nullopt;
        return std::chrono::duration<double>(*firstReply_ - started_).count();
    }

private:
    bool readExactly(char* into, std::size_t size) {
        while (size > 0) {
            const auto got = ::read(outputRead_, into, size);
            if (got <= 0) return false;
            into += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }
    void readReplies() {
        std::string body;
        for (;;) {
            unsigned char header[4];
            if (!readExactly(reinterpret_cast<char*>(header), sizeof header)) return;
            const std::uint32_t length =
                header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
            body.resize(length);
            if (!readExactly(body.data(), length)) return;
            ++replies_;
            std::lock_guard lock(mutex_);
            if (!firstReply_) firstReply_ = Clock::now();
            changed_.notify_all();
        }
    }

    int inputWrite_ = -1;
    int outputRead_ = -1;
    Clock::time_point started_;
    std::optional<testing::ChildProcess> process_;
    std::thread reader_;
    std::atomic<int> replies_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> firstReply_;
};

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / kMebibyte; }

void BM_RelayAtRest(benchmark::State& state) {
    const auto window = fullOr<std::chrono::seconds>(std::chrono::seconds(120), std::chrono::seconds(3));
    const auto settings = oneLargeBlock(state.range(0));
    const double decoded = decodedMegabytes(settings);
    const StoredRoot stored(settings);
    const StoredRoot empty(shared::Settings{});
    if (!stored.stored() || !empty.stored()) return state.SkipWithError("the settings were not stored");
    for (auto _ : state) {
        RunningRelay relay(stored.root());
        RunningRelay emptyRelay(empty.root());
        if (!relay.firstReply(testing::kPatience) || !emptyRelay.firstReply(testing::kPatience)) {
            return state.SkipWithError("a relay sent no reply");
        }
        const double processorBefore = testing::processorSeconds(relay.pid());
        const int repliesBefore = relay.replies();
        const auto start = Clock::now();
        std::this_thread::sleep_for(window);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double processor = testing::processorSeconds(relay.pid()) - processorBefore;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100 * processor / seconds;
        state.counters["replies"] = relay.replies() - repliesBefore;
        state.counters["rss_MB"] = megabytes(testing::residentNow(relay.pid()));
        state.counters["peak_MB"] = megabytes(testing::residentPeak(relay.pid()));
        const double emptyResident = megabytes(testing::residentNow(emptyRelay.pid()));
        state.counters["empty_rss_MB"] = emptyResident;
        state.counters["decoded_MB"] = decoded;
        state.counters["rss_target_MB"] = emptyResident + 1.5 * decoded;
    }
}
BENCHMARK(BM_RelayAtRest)->Apply(sizes<1, 5, 20>)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// From the start to the first reply read whole; the processor time the relay took by then.
void BM_RelayFirstReply(benchmark::State& state) {
    const StoredRoot stored(oneLargeBlock(state.range(0)));
    if (!stored.stored()) return state.SkipWithError("the settings were not stored");
    double processor = 0;
    for (auto _ : state) {
        RunningRelay relay(stored.root());
        const auto seconds = relay.firstReply(testing::kPatience);
        if (!seconds) return state.SkipWithError("the relay sent no reply");
        processor += testing::processorSeconds(relay.pid());
        state.SetIterationTime(*seconds);
        state.counters["peak_MB"] = megabytes(testing::residentPeak(relay.pid()));
    }
    state.counters["cpu_s"] = processor / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RelayFirstReply)->Arg(20)->Iterations(iterations(3))->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::bench::relay_rest
