// What the real agent costs while nothing happens: a month's document of 1, 5 and 20 MiB, two blocks
// blocking, one of them locked, 400 more processes of the user on the machine, no page, no relay,
// measured over two whole minutes so that the minute's engine run and statistics write fall inside.
// Its processor time, the bytes it passes to write() and read(), and whether the Safari suite's
// file stayed as it was. BM_IdleAgentSuiteAhead: the same at 20 MiB with the Safari suite's
// modification time an hour ahead of the clock, as a clock stepped back or a file restored leaves it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/settings_fixture.h"
#include "bench/smoke.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "shared/block_list_info.h"
#include "shared/shared_defaults_keys.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::bench::idle_agent {
namespace {

using Clock = std::chrono::steady_clock;
namespace keys = shared::shared_defaults;

// What is measured of the agent: processor ticks, and bytes passed to write() and read().
struct Usage {
    double cpuSeconds = 0;
    double written = 0;
    double read = 0;
};

std::optional<Usage> usageOf(int pid) {
    Usage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields are counted after its closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int number = 3; fields >> field; ++number) {
        if (number == 14) utime = std::stod(field);
        if (number == 15) {
            stime = std::stod(field);
            break;
        }
    }
    usage.cpuSeconds = (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string name; io >> name;) {
        double value = 0;
        io >> value;
        if (name == "wchar:") usage.written = value;
        if (name == "rchar:") usage.read = value;
    }
    return usage;
}

double residentMegabytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// Which version of the file is at the path: device, inode, size, modification and change times; all
// zero while there is none.
using FileVersion = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;

FileVersion versionOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return {};
    return FileVersion{status.st_dev,          status.st_ino,         status.st_size,        status.st_mtim.tv_sec,
                       status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

// Processes that do nothing, as the machine's others do while the agent rests; all ended with it.
std::unique_ptr<testing::ChildProcess> otherProcesses(const std::filesystem::path& root, int count) {
    const std::string script =
        "i=0; while [ $i -lt " + std::to_string(count) + " ]; do sleep 100000 & i=$((i+1)); done; wait";
    return std::make_unique<testing::ChildProcess>(
        "/bin/sh", std::vector<std::string>{"-c", script}, std::map<std::string, std::string>{}, root / "others.log",
        std::filesystem::path(), testing::ChildExtras{.ownProcessGroup = true});
}

void measureIdleAgent(benchmark::State& state, int megabytes, std::chrono::seconds suiteAhead) {
    const auto window = fullOr<std::chrono::seconds>(std::chrono::seconds(120), std::chrono::seconds(3));
    for (auto _ : state) {
        testing::TempRoot root;
        if (!testing::installRoot(root.path())) return state.SkipWithError("the root could not be installed");
        auto document = monthDocument(megabytes);
        for (const auto* name : {"Block 1", "Block 2"}) {
            auto& blocking = document.blocks.at(name);
            blocking.enabled = "true";
            blocking.startTime = "2020,1,1,0,0";
        }
        document.blocks.at("Block 1").lock = "randomText";
        if (!testing::storeSettings(root.path(), document)) return state.SkipWithError("the document was not stored");
        const auto others = otherProcesses(root.path(), fullOr(400, 20));
        testing::ChildProcess agent(testing::blockerExecutable(), {"-agent"},
                                    {{"STILLMOOR_ROOT", root.path().string()}}, root.path() / "agent.log");
        const auto paths = root.paths(platform::currentLoginName());
        auto suite = platform::openUserDefaults(paths, platform::kAppGroupSuite);
        const auto suiteFile = paths.home() / "Library/Preferences" / (std::string(platform::kAppGroupSuite) + ".json");
        const bool published = testing::pollUntil(
            [&] {
                auto text = suite ? suite->string(keys::kBlockListInfoKey) : std::nullopt;
                auto blocks = text ? shared::decodeBlockListInfo(*text) : std::nullopt;
                return blocks && blocks->contains("Block 1") && !blocks->at("Block 1").blockList.empty();
            },
            std::chrono::minutes(5));
        if (!published) return state.SkipWithError(("the block was not published: " + agent.output()).c_str());
        if (suiteAhead.count() > 0) {
            std::filesystem::last_write_time(suiteFile, std::filesystem::file_time_type::clock::now() + suiteAhead);
        }
        // Past the seconds right after the publication's write.
        std::this_thread::sleep_for(std::chrono::seconds(3));

        const auto before = usageOf(agent.pid());
        const auto firstVersion = versionOf(suiteFile);
        int versions = 0;
        auto lastVersion = firstVersion;
        const auto start = Clock::now();
        while (Clock::now() - start < window) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (auto now = versionOf(suiteFile); now != lastVersion) {
                ++versions;
                lastVersion = now;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto after = usageOf(agent.pid());
        if (!before || !after) return state.SkipWithError("the agent's figures could not be read");
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100 * (after->cpuSeconds - before->cpuSeconds) / seconds;
        state.counters["written_Bps"] = (after->written - before->written) / seconds;
        state.counters["read_Bps"] = (after->read - before->read) / seconds;
        state.counters["suite_versions"] = versions;
        state.counters["suite_MB"] = static_cast<double>(std::filesystem::file_size(suiteFile)) / 1e6;
        state.counters["rss_MB"] = residentMegabytes(agent.pid());
        if (agent.signal(SIGTERM)) (void)agent.waitForExit(testing::kPatience);
    }
}

void BM_IdleAgent(benchmark::State& state) {
    measureIdleAgent(state, static_cast<int>(state.range(0)), std::chrono::seconds(0));
}
BENCHMARK(BM_IdleAgent)->Apply(sizes<1, 5, 20>)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// At 20 MiB; 1 MiB in the smoke run.
void BM_IdleAgentSuiteAhead(benchmark::State& state) { measureIdleAgent(state, fullOr(20, 1), std::chrono::hours(1)); }
BENCHMARK(BM_IdleAgentSuiteAhead)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace stillmoor::bench::idle_agent
