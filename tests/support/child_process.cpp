/*
 * Starts a program with posix_spawn under a controlled environment and redirected standard
 * streams, then lets a test signal it, wait for its exit with a deadline and read its combined
 * output from a file. The constructor records the pid, or -1 when spawning fails; waitForExit
 * fills status_, leaving a group leader unreaped so the destructor can still kill its whole group.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/poll.h"

extern char** environ;

namespace stillmoor::testing {

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& outputFile, const std::filesystem::path& workingDirectory,
                           const ChildExtras& extras)
    : outputFile_(outputFile), ownProcessGroup_(extras.ownProcessGroup) {
    // The program path is both argv[0] and the path handed to posix_spawn, so no PATH search takes
    // place.
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    // Copies this process's environment into a map so later steps can drop, override or add
    // variables by name; entries without '=' are skipped.
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // The machine's own message buses, display and login session stay out of reach unless the
    // test names its own.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_ID"}) variables.erase(name);
    for (const char* name : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        variables[name] = "unix:path=/nonexistent/stillmoor-test-bus";
    // A device block started by a test never locks, logs out or powers off this machine, whatever
    // bus it reaches; a test on a bus of its own may ask for the real calls.
    variables["STILLMOOR_DEVICE_ACTIONS"] = "print";
    // Test-supplied variables are applied last, so they override the bus addresses and
    // STILLMOOR_DEVICE_ACTIONS set above.
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after standard output is opened, so standard error lands in the same output file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // These duplications come after the standard streams are set up, so a child number of 0, 1 or
    // 2 replaces that stream.
    for (const auto& descriptor : extras.descriptors)
        posix_spawn_file_actions_adddup2(&actions, descriptor.parent, descriptor.child);
    for (const int descriptor : extras.closed) posix_spawn_file_actions_addclose(&actions, descriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (extras.ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 with SETPGROUP gives the child a group id equal to its own pid, which
        // kill(-pid_) in the destructor relies on.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // A failed spawn leaves pid_ at -1, so started() is false and signal and waitForExit do
    // nothing.
    if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    // A group's leader is left unreaped until here, so the group's number still names this group
    // alone when its remaining helpers are ended.
    if (ownProcessGroup_)
        ::kill(-pid_, SIGKILL);
    else if (!status_)
        ::kill(pid_, SIGKILL);
    if (!reaped_) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string ChildProcess::output() const {
    std::ifstream file(outputFile_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool ChildProcess::signal(int signal) const { return pid_ > 0 && !status_ && ::kill(pid_, signal) == 0; }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds deadline) {
    if (pid_ <= 0) return std::nullopt;
    pollUntil(
        [this] {
            if (status_) return true;
            siginfo_t info{};
            // WNOWAIT leaves a group leader as a zombie so its pid still names the group in the
            // destructor; other children are reaped here.
            const int options = WEXITED | WNOHANG | (ownProcessGroup_ ? WNOWAIT : 0);
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, options) != 0 || info.si_pid != pid_) return false;
            reaped_ = !ownProcessGroup_;
            // Only a normal exit keeps its status: a child ended by SIGTERM yields -1, not 15.
            status_ = info.si_code == CLD_EXITED ? info.si_status : -1;
            return true;
        },
        deadline);
    return status_;
}

}  // namespace stillmoor::testing
