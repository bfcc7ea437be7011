#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stillmoor::platform {

struct ProcessInfo {
    int pid = 0;
    unsigned uid = 0;
    std::string user;                    // short name of the owning account
    std::string executablePath;          // absolute, empty when unreadable
    std::vector<std::string> arguments;  // command line, argv[0] first
};

struct RunResult {
    int exitStatus = -1;  // exit code, or -1 when the program did not exit normally
    std::string output;   // what it wrote to standard output
};

// Processes of this machine. Programs are always started with an argument vector, never through
// a shell. Programs that exist only on the designed-for system ("/bin/launchctl",
// "/usr/bin/osascript") go to a stand-in that records the request and prints one line.
class Processes {
public:
    virtual ~Processes() = default;

    virtual std::vector<ProcessInfo> list() const = 0;
    virtual int currentPid() const = 0;

    // Sends `signal`; refuses pid 0, pid 1, negative pids and the calling process itself.
    virtual bool signal(int pid, int signal) = 0;

    // Starts `program` without waiting; its standard output and error go to /dev/null.
    virtual bool spawn(const std::string& program, const std::vector<std::string>& arguments) = 0;

    // Runs `program`, waits for it and captures its standard output.
    virtual std::optional<RunResult> run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

Processes& realProcesses();

}  // namespace stillmoor::platform
