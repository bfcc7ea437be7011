#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace stillmoor::platform {

// The signals that ask a process to end and that end it, as every system numbers them.
inline constexpr int kTerminateSignal = 15;  // SIGTERM
inline constexpr int kKillSignal = 9;        // SIGKILL

struct ProcessInfo {
    int pid = 0;
    unsigned uid = 0;                    // effective user id
    std::string user;                    // short name of the owning account, empty when unknown
    std::string executablePath;          // absolute, empty when unreadable
    std::vector<std::string> arguments;  // command line, argv[0] first
    std::string workingDirectory;        // absolute, empty when unreadable

    bool operator==(const ProcessInfo&) const = default;
};

struct RunResult {
    int exitStatus = -1;  // exit code, or -1 when the program did not exit normally
    std::string output;   // what it wrote to standard output

    bool operator==(const RunResult&) const = default;
};

// A program that exists only on the designed-for system, as it was asked for.
struct StandInRequest {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const StandInRequest&) const = default;
};

// "/bin/launchctl" and "/usr/bin/osascript": never looked up on this machine.
bool isStandInProgram(std::string_view program);

// A path a process was given, made absolute against its working directory; absent when it is empty,
// or relative with the working directory unknown.
std::optional<std::filesystem::path> absolutePathOf(const ProcessInfo& process, const std::string& written);

// The path with its folders resolved but its last component as written, so a link stays the link;
// absent when it names no entry of a folder.
std::optional<std::filesystem::path> withFoldersResolved(const std::filesystem::path& path);

// The file the process was started through: argv[0] with its folders resolved, when that is the very
// file that runs (a link to the program included). Two links to one program are told apart by it,
// which the process's executable, always the program itself, cannot do.
std::optional<std::filesystem::path> startingProgram(const ProcessInfo& process);

// Whether a signal may be sent to `pid` from the process `selfPid`: never to pid 0, pid 1, a
// negative pid (a process group) or the process itself.
bool mayBeSignalled(int pid, int selfPid);

// Processes of this machine. Programs are always started with an argument vector, never through
// a shell; `arguments` excludes argv[0], which is the program path. A program without a slash is
// looked up in PATH; one with a slash is taken as it is (relative to the working directory when
// it does not begin with "/"). Stand-in programs (isStandInProgram) record the request and print
// one line instead of running.
class Processes {
public:
    virtual ~Processes() = default;

    // Live processes (zombies left out), sorted by pid.
    virtual std::vector<ProcessInfo> list() const = 0;
    virtual int currentPid() const = 0;

    // Sends `signal`; fails when refused (mayBeSignalled) or when it cannot be delivered.
    virtual Status signal(int pid, int signal) = 0;

    // Starts `program` without waiting; its standard input, output and error are /dev/null. The
    // child is reaped when it ends. Fails when it cannot be started.
    virtual Status spawn(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // How many programs started by `spawn` still run.
    virtual std::size_t runningSpawns() const = 0;

    // Runs `program` with `standardInput` on its standard input (empty: /dev/null), waits for it and
    // captures its standard output; standard error goes to /dev/null. Absent when it cannot be
    // started.
    std::optional<RunResult> run(const std::string& program, const std::vector<std::string>& arguments,
                                 std::string_view standardInput = {}) {
        return runProgram(program, arguments, standardInput);
    }

protected:
    virtual std::optional<RunResult> runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                                std::string_view standardInput) = 0;
};

// The processes of this machine, shared by the whole program.
Processes& realProcesses();

}  // namespace stillmoor::platform
