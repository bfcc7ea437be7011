#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/settings.h"
#include "tests/support/poll.h"

namespace stillmoor::testing {

// The program under test, as built.
std::filesystem::path blockerExecutable();

// A program started with an argument vector, the environment of this process changed by
// `environment`, standard output and error going to a file. Killed, if still running, when
// destroyed.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFile,
                 const std::filesystem::path& workingDirectory = {});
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

struct ProgramRun {
    int status = -1;
    std::string output;
    double seconds = 0;
};

// Runs a program to its end (at most `deadline`) and collects its output.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFile,
                      std::chrono::milliseconds deadline = kPatience,
                      const std::filesystem::path& workingDirectory = {});

// A root prepared by scripts/install-root.sh from this build; false when the script failed.
bool installRoot(const std::filesystem::path& root);

// Stores `settings` as the row of the root's "data-app.db", as an earlier agent left it.
bool storeSettings(const std::filesystem::path& root, const Settings& settings);

// The document in the settings row of the root's "data-app.db", read as the relays read it.
std::optional<Settings> storedSettings(const std::filesystem::path& root);

}  // namespace stillmoor::testing
