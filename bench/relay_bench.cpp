// Building the browser reply for a large settings document over a week of statistics, and taking
// the browser's messages in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "bench/smoke.h"
#include "bench/sql_check.h"
#include "platform/dispatch.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_processes.h"
#include "platform/local_calendar.h"
#include "platform/paths.h"
#include "relay/connection_usage.h"
#include "relay/input_reader.h"
#include "relay/reply_builder.h"
#include "relay/service.h"
#include "shared/database.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::bench {
namespace {

// Measures two relay paths: building the browser reply string from a large settings document
// against a week of stored usage, and taking framed browser messages in on a reader thread while
// the main loop handles them. A single Fixture makes two databases in a temporary root, fills them
// with a week of use and fixes the fake clock. buildReply makes the connection usage once and
// times only buildBrowserString. readMessages encodes every frame into one string, which
// FramesInMemory replays from its start on each iteration; the service's callback stops the main
// loop so each iteration can end.
constexpr int kBlocks = 50;
constexpr int kEntriesPerBlock = 1000;
// Domains and applications filled for each used minute; fewer in a smoke run, so the tables stay
// small there.
const int kDomains = fullOr(30, 3);
const int kApplications = fullOr(15, 2);

struct Fixture {
    std::filesystem::path root;
    std::shared_ptr<shared::Database> helper;
    std::shared_ptr<shared::Database> browser;
    platform::FakeClock clock;
    std::optional<platform::Paths> paths;

    Fixture() {
        // The random suffix keeps concurrent runs apart, and remove_all clears anything a crashed
        // run left under the same name.
        root = std::filesystem::temp_directory_path() /
               ("stillmoor-relay-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(root);
        paths.emplace(root, "tester");
        std::filesystem::create_directories(paths->sharedFolder());
        helper =
            shared::Database::open(paths->sharedFolder() / "data-helper.db", shared::Database::Access::readWriteCreate)
                .value();
        browser =
            shared::Database::open(paths->sharedFolder() / "data-browser.db", shared::Database::Access::readWriteCreate)
                .value();
        // Set before fillWeek, which reads clock.now() for the newest stamp.
        clock.set(platform::local_calendar::date(2024, 3, 12, 12, 0, 30).value());
        fillWeek();
    }
    ~Fixture() { std::filesystem::remove_all(root); }

    // A week of minutes with use in a third of them, for every domain and application.
    void fillWeek() {
        // The two strict tables are created but left empty; every row goes to stats and statsApp.
        check(browser->run("CREATE TABLE stats (date REAL NOT NULL, domain TEXT NOT NULL, seconds REAL NOT NULL, "
                           "user TEXT NOT NULL DEFAULT 'Unknown', PRIMARY KEY (date, domain))"),
              "table");
        check(browser->run("CREATE TABLE statsStrict (date REAL NOT NULL, domain TEXT NOT NULL, seconds REAL NOT NULL, "
                           "user TEXT NOT NULL, PRIMARY KEY (date, domain))"),
              "table");
        check(helper->run("CREATE TABLE statsApp (date REAL NOT NULL, file TEXT NOT NULL, seconds REAL NOT NULL, "
                          "user TEXT NOT NULL, PRIMARY KEY (date, file))"),
              "table");
        check(helper->run("CREATE TABLE statsAppStrict (date REAL NOT NULL, file TEXT NOT NULL, seconds REAL NOT NULL, "
                          "user TEXT NOT NULL, PRIMARY KEY (date, file))"),
              "table");
        // Rows are stamped backwards from this minute: minute 3 gets last - 180.
        const double last = shared::minuteStamp(clock.now());
        // One transaction per database, so the inserts commit together instead of one at a time.
        check(browser->run("BEGIN"), "transaction");
        check(helper->run("BEGIN"), "transaction");
        for (int minute = 0; minute < 7 * 1440; ++minute) {
            // Only every third minute is kept: 10080 minutes give 3360 used ones. A full run then
            // has 100,800 browser rows (30 domains) and 50,400 helper rows (15 applications).
            if (minute % 3 != 0) continue;
            const double stamp = last - 60.0 * minute;
            for (int d = 0; d < kDomains; ++d) {
                check(browser->run("INSERT INTO stats VALUES (?1, ?2, 20.0, 'tester')",
                                   {stamp, "site" + std::to_string(d) + ".com"}),
                      "row");
            }
            for (int a = 0; a < kApplications; ++a) {
                check(helper->run("INSERT INTO statsApp VALUES (?1, ?2, 20.0, 'tester')",
                                  {stamp, "com.example.app" + std::to_string(a)}),
                      "row");
            }
        }
        check(browser->run("COMMIT"), "transaction");
        check(helper->run("COMMIT"), "transaction");
    }
};

// 50 blocks of 1000 websites; the first `withAllowance` of them count their use since 6:00.
shared::Settings largeSettings(int withAllowance) {
    shared::Settings settings;
    for (int b = 0; b < kBlocks; ++b) {
        shared::Block block = shared::makeDefaultBlock();
        block.enabled = "true";
        block.startTime = "2024,3,1,0,0";
        if (b < withAllowance) block.breaks = "allowance,30,m,day,0,6,0";
        for (int e = 0; e < kEntriesPerBlock; ++e) {
            // The modulo leaves only 997 distinct names across all 50,000 entries, so blocks share
            // websites. For example, block 1, entry 0 gives 1000 % 997 = 3, which is site3.
            block.web.push_back("site" + std::to_string((b * kEntriesPerBlock + e) % 997) + ".example.com");
        }
        block.exceptions = {"site1.example.com/allowed"};
        settings.blocks["Block " + std::to_string(b)] = std::move(block);
    }
    return settings;
}

void buildReply(benchmark::State& state) {
    // Static, so the database fill runs once and every range of this benchmark shares it.
    static Fixture fixture;
    const std::optional<shared::Settings> settings = largeSettings(static_cast<int>(state.range(0)));
    relay::UsageMemory memory;
    // Built outside the timed loop, so the loop measures only the reply's construction.
    auto usage = relay::makeConnectionUsage(settings, fixture.helper, fixture.browser, "tester", fixture.clock, memory);
    std::size_t size = 0;
    for (auto _ : state) {
        auto reply = relay::buildBrowserString({settings, "false", "tester", fixture.clock.now(), *usage});
        size = reply.browserString.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["replyBytes"] = static_cast<double>(size);
    // The reply may pass the limit by at most 1000 bytes before the run is marked failed.
    if (size > relay::kBlockMapLimit + 1000) state.SkipWithError("reply passes the size limit");
}

// Without budgets the build itself is measured; then one block, and every block, counting the use
// of its thousand websites.
BENCHMARK(buildReply)->Apply(sizes<0, 1, 50>)->Unit(benchmark::kMillisecond);

// The browser's frames as they stand in the input pipe.
class FramesInMemory final : public relay::ByteSource {
public:
    // Keeps only a reference, so the string must outlive the source; in readMessages, input
    // outlives each iteration's source.
    explicit FramesInMemory(const std::string& bytes) : bytes_(bytes) {}
    std::size_t read(char* into, std::size_t size) override {
        // Clamped to what remains, so once the offset reaches the end every read returns 0.
        const std::size_t count = std::min(size, bytes_.size() - offset_);
        bytes_.copy(into, count, offset_);
        offset_ += count;
        return count;
    }

private:
    const std::string& bytes_;
    std::size_t offset_ = 0;
};

class NoOutput final : public relay::ByteSink {
public:
    // Replies are dropped, so writing them costs nothing in the measurement.
    void write(std::string_view) override {}
};

// `state.range(0)` browsing reports, padded to frames of `state.range(1)` bytes, read on the
// reader's thread and handled on the main loop, as the relay takes them in until its input ends.
void readMessages(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto frameBytes = static_cast<std::size_t>(state.range(1));
    std::string input;
    for (std::size_t i = 0; i < frames; ++i) {
        std::string body = "\"stats@site" + std::to_string(i % 30) + ".com";
        // Pads the body with 'a' so that, with the closing quote, it has frameBytes - 4 bytes. For
        // frameBytes 20 the 16-byte body needs no padding and ends at 17 bytes. For 9,900,000 it
        // becomes 9,899,996.
        body.resize(std::max(body.size(), frameBytes - 5), 'a');
        input += relay::encodeFrame(body + "\"");
    }
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "stillmoor-relay-read-bench";
    const platform::Paths paths(root, "tester");
    platform::FakeClock clock(platform::local_calendar::date(2024, 3, 12, 12, 0, 30).value());
    platform::ForwardingFileSystem files;
    platform::FakeProcesses processes;
    NoOutput output;
    std::ostringstream errors;
    auto dispatch = platform::makeRealDispatch();
    // The callback stops the main loop, which lets runMainLoop return and the iteration end.
    relay::Service service({clock, paths, files, processes, output, errors, [&](int) { dispatch->stopMainLoop(); }});
    for (auto _ : state) {
        // A fresh source per iteration starts again at offset 0 over the same input.
        FramesInMemory source(input);
        relay::MessagesAhead ahead;
        // The reader posts what it reads to the main queue, so handling happens on this thread
        // inside runMainLoop.
        std::thread reader([&] { relay::readMessagesForever(source, dispatch->mainQueue(), service, ahead); });
        dispatch->runMainLoop();
        // Joined only after the loop stops, so the reader has finished with source and ahead
        // before they go out of scope.
        reader.join();
    }
    // Counts the whole encoded input, frame headers included, for each iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

// Many small reports, as a browser sends them; and few of the largest frames handled.
void frameSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({10'000, 20});
    // The 9.9-million-byte frames are skipped in a smoke run.
    if (!smokeRun()) benchmark->Args({20, 9'900'000});
}
BENCHMARK(readMessages)->Apply(frameSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace stillmoor::bench
