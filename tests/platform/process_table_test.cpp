#include "platform/linux/process_table.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

extern char** environ;

namespace stillmoor::platform {

void PrintTo(const ProcessInfo& process, std::ostream* out) {
    *out << "{" << process.pid << ", uid " << process.uid << " " << process.user << ", " << process.executablePath
         << ", [";
    for (const auto& argument : process.arguments) *out << " " << argument;
    *out << " ], in " << process.workingDirectory << "}";
}

namespace {

namespace fs = std::filesystem;

// One process as a proc folder shows it.
struct FakeProcess {
    std::string name = "worker";
    char state = 'S';
    std::string started = "5000";  // field 22
    std::string layout = "4096";   // fields 26 to 28 and 45 to 51: where an exec laid it out
    unsigned uid = 0;
    std::string executable = "/usr/bin/worker";
    std::optional<std::vector<std::string>> arguments = std::vector<std::string>{"worker"};
    std::string workingDirectory = "/";
};

// A folder laid out as /proc is, written process by process.
class FakeProcFolder {
public:
    explicit FakeProcFolder(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

    const fs::path& path() const { return folder_; }

    // Its files are written in place, so that a descriptor kept open on one reads what it holds now,
    // as the system's reads what the process is now.
    void put(int pid, const FakeProcess& process) {
        const auto at = folder_ / std::to_string(pid);
        fs::create_directories(at);
        std::string fields;
        for (int number = 4; number <= 52; ++number) {
            const bool layout = (number >= 26 && number <= 28) || (number >= 45 && number <= 51);
            fields += ' ';
            fields += number == 22 ? process.started : layout ? process.layout : std::to_string(number);
        }
        std::ofstream(at / "stat") << pid << " (" << process.name << ") " << process.state << fields << "\n";
        std::ofstream(at / "status") << "Name:\t" << process.name << "\nUid:\t" << process.uid << '\t' << process.uid
                                     << '\t' << process.uid << '\t' << process.uid << "\n";
        fs::remove(at / "cmdline");
        if (process.arguments) {
            std::ofstream line(at / "cmdline", std::ios::binary);
            for (const auto& argument : *process.arguments) line << argument << '\0';
        }
        for (const auto& [name, target] : {std::pair{"exe", process.executable}, {"cwd", process.workingDirectory}}) {
            fs::remove(at / name);
            fs::create_symlink(target, at / name);
        }
    }

    void remove(int pid) { fs::remove_all(folder_ / std::to_string(pid)); }

    // One file of the process written anew, the rest left as it is.
    void rewrite(int pid, const std::string& file, const std::string& contents) {
        std::ofstream(folder_ / std::to_string(pid) / file, std::ios::binary) << contents;
    }

private:
    fs::path folder_;
};

std::vector<int> pidsOf(const std::vector<ProcessInfo>& processes) {
    std::vector<int> pids;
    for (const auto& process : processes) pids.push_back(process.pid);
    return pids;
}

std::vector<std::string> argumentsOf(const std::vector<ProcessInfo>& processes, int pid) {
    for (const auto& process : processes) {
        if (process.pid == pid) return process.arguments;
    }
    return {"(not listed)"};
}

// A table that keeps what it read, looked at after each change of the processes, answers as a
// table that reads everything afresh: processes started, ended, exec'd into another program or
// into the same one, and a pid used again by another process. With no descriptor kept, some, and
// one for every process.
class ProcessTableBudgetTest : public ::testing::TestWithParam<std::size_t> {};
INSTANTIATE_TEST_SUITE_P(Descriptors, ProcessTableBudgetTest, ::testing::Values(0, 2, 64));

TEST_P(ProcessTableBudgetTest, WhatItKeepsNeverHidesAChangeAFullReadShows) {
    testing::TempRoot root;
    FakeProcFolder proc(root.path() / "proc");
    FakeProcess shell{.name = "sh", .executable = "/usr/bin/dash", .arguments = {{"sh", "-c", "exec browser"}}};
    FakeProcess other{.name = "(odd) name)", .started = "6000", .uid = 4321, .arguments = {{"other"}}};
    proc.put(100, shell);
    proc.put(101, other);
    proc.put(102, FakeProcess{.state = 'Z'});
    ProcessTable kept(proc.path(), GetParam());

    struct Step {
        std::string what;
        std::function<void()> change;
        std::vector<int> pids;
        int pid;
        std::vector<std::string> arguments;  // of `pid`
    };
    const std::vector<Step> steps = {
        {"first look", [] {}, {100, 101}, 100, {"sh", "-c", "exec browser"}},
        {"a process started",
         [&] {
             proc.put(103, {.started = "7000", .arguments = {{"worker", "--new"}}});
         },
         {100, 101, 103},
         103,
         {"worker", "--new"}},
        {"a process ended", [&] { proc.remove(101); }, {100, 103}, 100, {"sh", "-c", "exec browser"}},
        {"a wrapper exec'd the program it starts",
         [&] {
             proc.put(100, {.name = "browser",
                            .layout = "8192",
                            .uid = 4321,
                            .executable = "/opt/browser/browser",
                            .arguments = {{"/opt/browser/browser", "--profile"}},
                            .workingDirectory = "/opt/browser"});
         },
         {100, 103},
         100,
         {"/opt/browser/browser", "--profile"}},
        {"another program under the same name",
         [&] {
             proc.put(100, {.name = "browser",
                            .layout = "8192",
                            .executable = "/opt/other/browser",
                            .arguments = {{"browser", "--other"}}});
         },
         {100, 103},
         100,
         {"browser", "--other"}},
        {"the same program exec'd again under the same name",
         [&] {
             proc.put(100, {.name = "browser",
                            .layout = "12288",
                            .executable = "/opt/other/browser",
                            .arguments = {{"browser", "--again"}}});
         },
         {100, 103},
         100,
         {"browser", "--again"}},
        {"a pid used again",
         [&] {
             proc.put(103, {.started = "9000", .arguments = {{"worker", "--reused"}}});
         },
         {100, 103},
         103,
         {"worker", "--reused"}},
        {"a command line that could not be read",
         [&] { proc.put(104, {.started = "9100", .arguments = {}}); },
         {100, 103, 104},
         104,
         {}},
        {"read at the next look",
         [&] { proc.rewrite(104, "cmdline", std::string("late\0", 5)); },
         {100, 103, 104},
         104,
         {"late"}},
        {"a process become a zombie",
         [&] { proc.put(103, {.state = 'Z', .started = "9000"}); },
         {100, 104},
         100,
         {"browser", "--again"}},
    };
    for (const auto& step : steps) {
        step.change();
        const auto listed = kept.list();
        EXPECT_EQ(listed, ProcessTable(proc.path()).list()) << step.what;
        EXPECT_EQ(pidsOf(listed), step.pids) << step.what;
        EXPECT_EQ(argumentsOf(listed, step.pid), step.arguments) << step.what;
    }
    EXPECT_EQ(kept.list().front().user, "root");
}

// What cannot change without an exec is read once: a process that changes its command line,
// folder or user later keeps what was first read of it. A process gone from one look and back at
// the next is read afresh, as nothing of a process no longer listed is kept.
TEST(ProcessTable, AProcessIsReadOnceUntilItExecsAndNothingIsKeptOfOneGone) {
    testing::TempRoot root;
    FakeProcFolder proc(root.path() / "proc");
    proc.put(200, {.arguments = {{"worker", "--first"}}});
    ProcessTable kept(proc.path());
    ASSERT_EQ(argumentsOf(kept.list(), 200), (std::vector<std::string>{"worker", "--first"}));

    proc.rewrite(200, "cmdline", std::string("worker\0--renamed\0", 17));
    proc.rewrite(200, "status", "Name:\tworker\nUid:\t4321\t4321\t4321\t4321\n");
    auto listed = kept.list();
    EXPECT_EQ(argumentsOf(listed, 200), (std::vector<std::string>{"worker", "--first"}));
    EXPECT_EQ(listed.at(0).uid, 0u);
    EXPECT_EQ(argumentsOf(ProcessTable(proc.path()).list(), 200), (std::vector<std::string>{"worker", "--renamed"}));

    fs::rename(proc.path() / "200", root.path() / "away");
    EXPECT_TRUE(kept.list().empty());
    fs::rename(root.path() / "away", proc.path() / "200");
    EXPECT_EQ(argumentsOf(kept.list(), 200), (std::vector<std::string>{"worker", "--renamed"}));
}

TEST(ProcessTable, FilesBeyondTheirCapAndMalformedLinesLeaveTheProcessOutOrWithoutArguments) {
    testing::TempRoot root;
    FakeProcFolder proc(root.path() / "proc");
    proc.put(300, {});
    proc.rewrite(300, "stat", "300 worker S 1 2 3");  // no parentheses
    proc.put(301, {});
    proc.rewrite(301, "status", "Name:\tworker\n");  // no user
    proc.put(302, {});
    proc.rewrite(302, "cmdline", std::string(9 * 1024 * 1024, 'x'));  // past the cap of a process file
    proc.put(303, {});
    proc.rewrite(303, "stat", "303 (worker) S");  // the fields after the state cut short
    const auto listed = ProcessTable(proc.path()).list();
    EXPECT_EQ(pidsOf(listed), (std::vector<int>{302, 303}));
    EXPECT_TRUE(argumentsOf(listed, 302).empty());
}

// A child of this test, its standard input a pipe the test holds.
class PipedChild {
public:
    explicit PipedChild(std::vector<std::string> arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        input_ = fds[1];
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
    }
    ~PipedChild() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    int pid() const { return pid_; }
    // Lets its "read" go on.
    bool sendLine() { return ::write(input_, "\n", 1) == 1; }
    void end() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

std::optional<ProcessInfo> processOf(const std::vector<ProcessInfo>& processes, int pid) {
    for (const auto& process : processes) {
        if (process.pid == pid) return process;
    }
    return std::nullopt;
}

// Real processes that exec, one into another program (a browser's wrapper does so), one into the
// same shell under the same name, which only its memory layout tells.
TEST(ProcessTable, RealProcessesAreSeenAsWhatTheyExecInto) {
    PipedChild wrapper({"/bin/sh", "-c", "read line; exec /bin/sleep 300"});
    PipedChild shell({"/bin/sh", "-c", "read line; exec /bin/sh -c 'read other' again"});
    ASSERT_GT(wrapper.pid(), 0);
    ASSERT_GT(shell.pid(), 0);
    ProcessTable kept;
    auto bothAre = [&](const std::vector<std::string>& wrapperArguments,
                       const std::vector<std::string>& shellArguments) {
        const auto fresh = ProcessTable().list();
        return argumentsOf(fresh, wrapper.pid()) == wrapperArguments &&
               argumentsOf(fresh, shell.pid()) == shellArguments;
    };
    const std::vector<std::string> waitingWrapper = {"/bin/sh", "-c", "read line; exec /bin/sleep 300"};
    const std::vector<std::string> waitingShell = {"/bin/sh", "-c", "read line; exec /bin/sh -c 'read other' again"};
    ASSERT_TRUE(testing::pollUntil([&] { return bothAre(waitingWrapper, waitingShell); }));
    auto keptNow = kept.list();
    for (int pid : {wrapper.pid(), shell.pid()}) {
        EXPECT_EQ(processOf(keptNow, pid), processOf(ProcessTable().list(), pid)) << pid;
    }

    ASSERT_TRUE(wrapper.sendLine());
    ASSERT_TRUE(shell.sendLine());
    ASSERT_TRUE(testing::pollUntil([&] {
        return bothAre({"/bin/sleep", "300"}, {"/bin/sh", "-c", "read other", "again"});
    }));
    keptNow = kept.list();
    const auto fresh = ProcessTable().list();
    for (int pid : {wrapper.pid(), shell.pid()}) {
        ASSERT_TRUE(processOf(keptNow, pid)) << pid;
        EXPECT_EQ(processOf(keptNow, pid), processOf(fresh, pid)) << pid;
    }
    EXPECT_EQ(fs::path(processOf(keptNow, wrapper.pid())->executablePath).filename(), "sleep");

    const int ended = wrapper.pid();
    wrapper.end();
    EXPECT_FALSE(processOf(kept.list(), ended));
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// No more descriptors than its budget are kept open, and none of a process no longer listed.
TEST(ProcessTable, KeepsNoMoreDescriptorsThanItsBudgetAndNoneOfAProcessGone) {
    testing::TempRoot root;
    FakeProcFolder proc(root.path() / "proc");
    for (int pid = 1; pid <= 10; ++pid) proc.put(pid, {.started = std::to_string(pid)});
    const auto before = openDescriptors();
    {
        ProcessTable kept(proc.path(), 3);
        EXPECT_EQ(kept.list().size(), 10u);
        EXPECT_EQ(openDescriptors(), before + 3);
        EXPECT_EQ(kept.list().size(), 10u);
        EXPECT_EQ(openDescriptors(), before + 3);
        for (int pid = 1; pid <= 9; ++pid) proc.remove(pid);
        EXPECT_EQ(pidsOf(kept.list()), std::vector<int>{10});
        EXPECT_LE(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Looks from several threads take turns over what is kept.
TEST(ProcessTable, LooksFromSeveralThreadsAnswerAlike) {
    testing::TempRoot root;
    FakeProcFolder proc(root.path() / "proc");
    for (int pid = 1; pid <= 20; ++pid) proc.put(pid, {.started = std::to_string(pid)});
    ProcessTable kept(proc.path());
    const auto expected = ProcessTable(proc.path()).list();
    std::vector<std::thread> threads;
    std::vector<int> alike(4, 1);
    for (std::size_t t = 0; t < alike.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int look = 0; look < 20; ++look) alike[t] = alike[t] && kept.list() == expected ? 1 : 0;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(alike, std::vector<int>(alike.size(), 1));
}

}  // namespace
}  // namespace stillmoor::platform
