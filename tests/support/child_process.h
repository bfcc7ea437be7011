#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stillmoor::testing {

// A descriptor of this process that the program receives under the number `child`.
struct PassedDescriptor {
    int parent;
    int child;
};

// What some programs need beyond the usual start.
struct ChildExtras {
    std::vector<PassedDescriptor> descriptors{};
    // The program leads a process group of its own, and the whole group is killed on
    // destruction: for programs that start helpers of their own, which must not outlive it.
    bool ownProcessGroup = false;
    // Numbers the program starts with closed, standard ones included.
    std::vector<int> closed{};
};

// A program started with an argument vector, the environment of this process changed by
// `environment`, standard output and error going to a file. It reaches no message bus, display or
// login session of the machine: only those that `environment` names; and device blocks only print
// their actions unless `environment` sets STILLMOOR_DEVICE_ACTIONS. Killed, if still running, when
// destroyed.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFile,
                 const std::filesystem::path& workingDirectory = {}, const ChildExtras& extras = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    std::string output() const;
    bool signal(int signal) const;
    // The exit status once it has ended within `deadline` (-1 when it did not exit normally).
    std::optional<int> waitForExit(std::chrono::milliseconds deadline);

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path outputFile_;
    bool ownProcessGroup_ = false;
    bool reaped_ = false;
};

}  // namespace stillmoor::testing
