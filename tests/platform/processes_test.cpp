/*
 * Tests LinuxProcesses end to end on real programs. spawn starts a program without a shell and
 * reaps it, and list reports its uid, user and arguments. signal refuses protected pids. run
 * captures standard output and the exit status and can feed standard input, and runningSpawns
 * counts children still alive. Spawns and runs of certain system programs are only recorded and
 * printed. Spawned children appear and end asynchronously, so the tests poll list or /proc, and
 * KillAtEnd kills any sleeper a failed assertion leaves behind.
 */
#include "platform/processes.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/linux/linux_processes.h"
#include "tests/support/app_bundle.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

namespace fs = std::filesystem;
using testing::pollUntil;

// Compares against the exact string passed to spawn and returns the first match, or nothing.
std::optional<ProcessInfo> findByExecutable(const Processes& processes, const fs::path& executable) {
    for (auto& process : processes.list()) {
        if (process.executablePath == executable.string()) return process;
    }
    return std::nullopt;
}

// Zombie children of this process: what a spawned program leaves when nobody reaps it.
int zombieChildren() {
    int count = 0;
    std::error_code ec;
    // The error_code overloads end the loop on an unreadable or vanishing entry instead of
    // throwing.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream stat(it->path() / "stat");
        std::string line;
        // Entries that are not processes, or processes gone since listing, have no readable stat
        // and are skipped.
        if (!std::getline(stat, line)) continue;
        // The name in parentheses may hold ')' or spaces, so the last one is used; for "7 (a) b) Z
        // 42 …" the text after ") " gives state Z and parent 42.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        if (rest >> state >> parent && state == 'Z' && parent == ::getpid()) ++count;
    }
    return count;
}

// Kills whatever the test left running.
struct KillAtEnd {
    int pid = 0;
    // Guards against the default 0, which would signal this process group, and against 1.
    ~KillAtEnd() {
        if (pid > 1) ::kill(pid, SIGKILL);
    }
};

TEST(Processes, SpawnedProgramIsListedThenTerminatedAndReaped) {
    testing::TempRoot root;
    auto executable = testing::makeAppBundle(root.paths().resolve("/Applications"), "Sleeper", "com.example.sleeper",
                                             "/bin/sleep", "Sleeper");
    LinuxProcesses processes;
    // A caller that blocks SIGTERM for itself must not pass that on to what it starts.
    sigset_t term;
    // SIGTERM is blocked in this thread only around the spawn; if the child inherited that mask,
    // the SIGTERM sent later would not end it and its /proc entry would remain.
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &term, &previous);
    const bool spawned = processes.spawn(executable.string(), {"300"}).ok();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(spawned);

    std::optional<ProcessInfo> child;
    // The assignment inside the lambda keeps the process found by the last poll for the checks
    // below.
    ASSERT_TRUE(pollUntil([&] { return (child = findByExecutable(processes, executable)).has_value(); }));
    KillAtEnd cleanup{child->pid};
    auto all = processes.list();
    auto me = std::find_if(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == ::getpid(); });
    ASSERT_NE(me, all.end());
    EXPECT_EQ(child->uid, me->uid);
    EXPECT_FALSE(child->user.empty());
    EXPECT_EQ(child->user, me->user);
    // The first argument is the full executable path exactly as it was given to spawn.
    EXPECT_EQ(child->arguments, (std::vector<std::string>{executable.string(), "300"}));

    ASSERT_TRUE(processes.signal(child->pid, SIGTERM));
    // Gone from /proc altogether: ended and reaped, not left as a zombie.
    auto procEntry = fs::path("/proc") / std::to_string(child->pid);
    EXPECT_TRUE(pollUntil([&] { return !fs::exists(procEntry); }));
}

TEST(Processes, SignalIsRefusedForProtectedPids) {
    LinuxProcesses processes;
    // Signal 0 only probes, and would succeed for every one of these were it not refused.
    for (int pid : {0, 1, -1, -static_cast<int>(::getpgrp()), processes.currentPid()}) {
        EXPECT_FALSE(processes.signal(pid, 0)) << pid;
    }
    // A negative pid is refused and an ordinary positive one allowed.
    EXPECT_FALSE(mayBeSignalled(-5, 100));
    EXPECT_TRUE(mayBeSignalled(2, 100));
}

TEST(Processes, SpawnPassesArgumentsUnchangedWithoutShellAndReapsChild) {
    testing::TempRoot root;
    // Each name holds something a shell would split, unquote, expand or glob; passed straight to
    // touch, each must become exactly one file with that literal name.
    std::vector<std::string> names = {"two words", "\"double quoted\"", "it's", "$HOME", "*", "semi;colon"};
    std::vector<std::string> arguments;
    for (const auto& name : names) arguments.push_back((root.path() / name).string());
    LinuxProcesses processes;
    ASSERT_TRUE(processes.spawn("/usr/bin/touch", arguments));

    ASSERT_TRUE(pollUntil([&] {
        return std::all_of(names.begin(), names.end(), [&](const auto& n) { return fs::exists(root.path() / n); });
    }));
    // Exactly as many entries as names shows that no argument was split or expanded into others.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()),
              static_cast<long>(names.size()));
    // touch exits almost at once, so no zombie child of this process means spawn reaped it.
    EXPECT_TRUE(pollUntil([] { return zombieChildren() == 0; }));
}

TEST(Processes, SpawnedProgramsCountAsRunningUntilTheyEnd) {
    testing::TempRoot root;
    auto executable = testing::makeAppBundle(root.paths().resolve("/Applications"), "Counted", "com.example.counted",
                                             "/bin/sleep", "Counted");
    LinuxProcesses processes;
    EXPECT_EQ(processes.runningSpawns(), 0u);
    ASSERT_TRUE(processes.spawn(executable.string(), {"300"}));
    // The sleeper counts as soon as spawn returns.
    EXPECT_EQ(processes.runningSpawns(), 1u);
    ASSERT_TRUE(processes.spawn("/bin/true", {}));
    EXPECT_FALSE(processes.spawn("/nonexistent/program", {}));
    EXPECT_TRUE(processes.spawn("/bin/launchctl", {"list"}));  // a stand-in starts nothing
    // /bin/true ends and drops out of the count, the missing program never counted, and the
    // recorded call started nothing, so only the sleeper remains.
    EXPECT_TRUE(pollUntil([&] { return processes.runningSpawns() == 1; }));

    std::optional<ProcessInfo> child;
    ASSERT_TRUE(pollUntil([&] { return (child = findByExecutable(processes, executable)).has_value(); }));
    // The count reaches zero only once the killed child has been seen to end.
    ASSERT_TRUE(processes.signal(child->pid, SIGKILL));
    EXPECT_TRUE(pollUntil([&] { return processes.runningSpawns() == 0; }));
}

TEST(Processes, SpawnOfMissingProgramFails) {
    LinuxProcesses processes;
    EXPECT_FALSE(processes.spawn("/nonexistent/program", {}));
    // run returns no result at all, rather than an exit status, when the program cannot start.
    EXPECT_FALSE(processes.run("/nonexistent/program", {}).has_value());
}

TEST(Processes, RunCapturesOutputAndExitStatus) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        RunResult expected;
    };
    const Case cases[] = {
        {"/usr/bin/printf",
         {"[%s]", "two words", "\"double\"", "'single'", "$HOME", "*", "", "back\\slash"},
         {0, "[two words][\"double\"]['single'][$HOME][*][][back\\slash]"}},
        {"printf", {"looked up in PATH"}, {0, "looked up in PATH"}},
        {"/bin/false", {}, {1, ""}},
        {"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, {3, "out\n"}},
        {"/bin/sh", {"-c", "kill -9 $$"}, {-1, ""}},
    };
    LinuxProcesses processes;
    for (const auto& c : cases) {
        EXPECT_EQ(processes.run(c.program, c.arguments), c.expected) << c.program << " " << c.arguments.back();
    }
}

TEST(Processes, RunFeedsStandardInput) {
    LinuxProcesses processes;
    std::string listing =
        "  12 /System/Library/Frameworks/QuickLookUI.framework/x\n"
        "  13 /usr/bin/other\n"
        "4567 /Library/Frameworks/QuickLookUI.framework/y --flag\n";
    // The bracket matches a literal L, yet the pattern text differs from the lines it matches.
    auto matched = processes.run("/usr/bin/grep", {"[L]ibrary/Frameworks/QuickLookUI\\.framework"}, listing);
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->output,
              "  12 /System/Library/Frameworks/QuickLookUI.framework/x\n"
              "4567 /Library/Frameworks/QuickLookUI.framework/y --flag\n");

    // Far more than a pipe holds, echoed back: input and output must flow at the same time.
    std::string large(4 << 20, 'x');
    // A newline every 100 bytes keeps the lines short for cat.
    for (std::size_t i = 0; i < large.size(); i += 100) large[i] = '\n';
    auto echoed = processes.run("/bin/cat", {}, large);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->output.size(), large.size());
    // EXPECT_TRUE keeps a failure from printing both 4 MiB strings.
    EXPECT_TRUE(echoed->output == large);

    // A program that reads nothing: the unread input is dropped without harm.
    EXPECT_EQ(processes.run("/bin/true", {}, large), (RunResult{0, ""}));
}

TEST(Processes, ProcessListerPipedIntoMatcherFindsSpawnedProgram) {
    testing::TempRoot root;
    auto executable = testing::makeAppBundle(root.paths().resolve("/Applications"), "Marker", "com.example.marker",
                                             "/bin/sleep", "Marker");
    LinuxProcesses processes;
    ASSERT_TRUE(processes.spawn(executable.string(), {"300"}));
    std::optional<ProcessInfo> child;
    ASSERT_TRUE(pollUntil([&] { return (child = findByExecutable(processes, executable)).has_value(); }));
    KillAtEnd cleanup{child->pid};

    // The empty column headers make each line start with the pid, followed by the command; -u
    // keeps only the child's user.
    auto listing = processes.run("/bin/ps", {"-A", "-u", child->user, "-o", "pid=,command="});
    ASSERT_TRUE(listing);
    // For a path "/tmp/r/A" the pattern is "[t]mp/r/A": it matches the same text as the path but
    // is not that text itself.
    auto pattern = "[" + executable.string().substr(1, 1) + "]" + executable.string().substr(2);
    auto matched = processes.run("/usr/bin/grep", {pattern}, listing->output);
    ASSERT_TRUE(matched);
    std::istringstream line(matched->output);
    int pid = 0;
    // The pid is the first token of the first matching line.
    line >> pid;
    EXPECT_EQ(pid, child->pid);
}

TEST(Processes, DesignedForSystemProgramsGoToStandInThatRecordsThem) {
    std::ostringstream console;
    // The stream receives one printed line for each recorded request.
    LinuxProcesses processes(console);
    EXPECT_TRUE(processes.spawn("/bin/launchctl", {"bootstrap", "gui/501", "/Library/Launch Agents/x.plist"}));
    // A recorded run reports status 0 and no output.
    EXPECT_EQ(processes.run("/usr/bin/osascript", {"/tmp/smapplescript.scpt"}), (RunResult{0, ""}));

    EXPECT_EQ(processes.standInRequests(),
              (std::vector<StandInRequest>{
                  {"/bin/launchctl", {"bootstrap", "gui/501", "/Library/Launch Agents/x.plist"}},
                  {"/usr/bin/osascript", {"/tmp/smapplescript.scpt"}},
              }));
    // The argument containing spaces is printed in double quotes; the others are printed bare.
    EXPECT_EQ(console.str(),
              "[stand-in, not run] /bin/launchctl bootstrap gui/501 \"/Library/Launch Agents/x.plist\"\n"
              "[stand-in, not run] /usr/bin/osascript /tmp/smapplescript.scpt\n");
}

}  // namespace
}  // namespace stillmoor::platform
