#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include "tests/support/poll.h"

namespace stillmoor::testing {

// Makes a named pipe at `path`.
inline void makeNamedPipe(const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// Runs `work` on a thread of its own and returns once it has ended. Work still running after
// kPatience waits on one of `pipes` (nothing else takes it that long): the test fails, and the pipes
// are opened for writing again and again until the work can end, so that the test can end too.
template <typename Work>
void runWithoutWaitingOn(const std::vector<std::filesystem::path>& pipes, Work work) {
    auto running = std::async(std::launch::async, std::move(work));
    if (running.wait_for(kPatience) == std::future_status::ready) {
        running.get();
        return;
    }
    ADD_FAILURE() << "waited on a named pipe";
    while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const auto& pipe : pipes) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
    }
    running.get();
}

}  // namespace stillmoor::testing
