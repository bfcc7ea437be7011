#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/processes.h"
#include "tests/support/poll.h"

namespace stillmoor::enforcement {

// A copy of the system's sleep program at `path`, so that a started process has that executable.
inline std::filesystem::path copySleepProgram(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file("/bin/sleep", path);
    return std::filesystem::canonical(path);
}

// A real process sleeping for a minute, run from `executable`; killed at the end of the test if
// nothing ended it before.
class SleepingChild {
public:
    explicit SleepingChild(std::filesystem::path executable) : executable_(std::move(executable)) {
        EXPECT_TRUE(processes().spawn(executable_.string(), {"60"}));
        testing::pollUntil([&] { return (pid_ = find()) != 0; });
        EXPECT_NE(pid_, 0) << executable_;
    }
    ~SleepingChild() {
        // It may end on its own between the look and the signal.
        if (alive()) (void)processes().signal(pid_, platform::kKillSignal);
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    int pid() const { return pid_; }
    bool alive() const { return pid_ != 0 && find() == pid_; }
    bool endsSoon() const {
        return testing::pollUntil([&] { return !alive(); });
    }

private:
    static platform::Processes& processes() { return platform::realProcesses(); }

    int find() const {
        for (const auto& process : processes().list()) {
            if (process.executablePath == executable_.string()) return process.pid;
        }
        return 0;
    }

    std::filesystem::path executable_;
    int pid_ = 0;
};

}  // namespace stillmoor::enforcement
