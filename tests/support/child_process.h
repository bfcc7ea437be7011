#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stillmoor::testing {

// A program started with an argument vector, the environment of this process changed by
// `environment`, standard output and error going to a file. It reaches no message bus, display or
// login session of the machine: only those that `environment` names. Killed, if still running, when
// destroyed.
class ChildProcess {
public:
    // A descriptor of this process that the program receives under the number `child`.
    struct PassedDescriptor {
        int parent;
        int child;
    };

    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFile,
                 const std::filesystem::path& workingDirectory = {}, const std::vector<PassedDescriptor>& passed = {});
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
};

}  // namespace stillmoor::testing
