#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/linux/descriptor.h"
#include "platform/linux/linux_processes.h"
#include "platform/mutex.h"

extern char** environ;

namespace stillmoor::platform {
namespace {

// A spawn attribute object, initialised and destroyed with its scope.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() { Init(&value_); }
    ~SpawnObject() { Destroy(&value_); }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    T* get() { return &value_; }

private:
    T value_;
};
using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// `fd` onto `target` in the child, or /dev/null when `fd` is negative.
bool connect(SpawnActions& actions, int fd, int target, int nullFlags) {
    if (fd >= 0) return ::posix_spawn_file_actions_adddup2(actions.get(), fd, target) == 0;
    return ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", nullFlags, 0) == 0;
}

// Starts `program` with standard input and output on the given descriptors (negative: /dev/null)
// and standard error on /dev/null. The child gets no other descriptor of ours, an empty signal
// mask and default signal actions, so a signal we block or ignore still reaches it.
Result<pid_t> startChild(const std::string& program, const std::vector<std::string>& arguments, int inputFd,
                         int outputFd) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    if (!connect(actions, inputFd, STDIN_FILENO, O_RDONLY) || !connect(actions, outputFd, STDOUT_FILENO, O_WRONLY) ||
        !connect(actions, -1, STDERR_FILENO, O_WRONLY) ||
        ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0) {
        return failed("its standard input and output could not be set up");
    }

    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &all) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
        return failed("its signal settings could not be set up");
    }

    pid_t pid = 0;
    if (int error = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        error != 0) {
        return failed(program + ": " + std::strerror(error));
    }
    return pid;
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Feeds `input` to the child (the descriptor is closed once all is written or the child stops
// reading) while collecting its output until the child closes it. Input goes through a socket so
// that a child that stops reading gives an error instead of SIGPIPE.
std::string exchange(Descriptor& input, std::string_view pending, Descriptor& output) {
    std::string collected;
    if (input.valid()) ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) | O_NONBLOCK);
    if (pending.empty()) input.close();
    while (output.valid()) {
        pollfd fds[2] = {{output.get(), POLLIN, 0}, {input.get(), POLLOUT, 0}};
        nfds_t count = input.valid() ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (input.valid() && fds[1].revents != 0) {
            ssize_t n = ::send(input.get(), pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || pending.empty()) input.close();
        }
        if (fds[0].revents != 0) {
            char buffer[65536];
            ssize_t n = ::read(output.get(), buffer, sizeof buffer);
            if (n > 0) {
                collected.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                output.close();
            }
        }
    }
    input.close();
    return collected;
}

std::string quotedIfNeeded(const std::string& text) {
    bool plain = !text.empty() && text.find_first_of(" \t\n\"'\\") == std::string::npos;
    if (plain) return text;
    std::ostringstream quoted;
    quoted << std::quoted(text);
    return quoted.str();
}

}  // namespace

std::vector<ProcessInfo> LinuxProcesses::list() const { return table_.list(); }

int LinuxProcesses::currentPid() const { return static_cast<int>(::getpid()); }

Status LinuxProcesses::signal(int pid, int signal) {
    if (!mayBeSignalled(pid, currentPid())) return failed("process " + std::to_string(pid) + " is never signalled");
    if (::kill(static_cast<pid_t>(pid), signal) != 0) return failed(std::strerror(errno));
    return {};
}

Status LinuxProcesses::spawn(const std::string& program, const std::vector<std::string>& arguments) {
    if (isStandInProgram(program)) {
        recordStandIn(program, arguments);
        return {};
    }
    auto pid = startChild(program, arguments, -1, -1);
    if (!pid) return failed(pid.reason());
    ++*runningSpawns_;
    // Nobody waits for a spawned program, so a thread of its own reaps it when it ends.
    try {
        std::thread([running = runningSpawns_, child = *pid] {
            waitForExit(child);
            --*running;
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until we exit; it has been started all the same,
        // and no longer counts, since its end cannot be told.
        --*runningSpawns_;
    }
    return {};
}

std::optional<RunResult> LinuxProcesses::runProgram(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::string_view standardInput) {
    if (isStandInProgram(program)) {
        recordStandIn(program, arguments);
        return RunResult{0, {}};
    }
    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) return std::nullopt;
    Descriptor outputRead(outputPipe[0]);
    Descriptor outputWrite(outputPipe[1]);
    Descriptor inputOurs;
    Descriptor inputTheirs;
    if (!standardInput.empty()) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
        inputOurs.reset(pair[0]);
        inputTheirs.reset(pair[1]);
    }

    auto pid = startChild(program, arguments, inputTheirs.get(), outputWrite.get());
    outputWrite.close();
    inputTheirs.close();
    if (!pid) return std::nullopt;

    RunResult result;
    result.output = exchange(inputOurs, standardInput, outputRead);
    result.exitStatus = waitForExit(*pid);
    return result;
}

std::vector<StandInRequest> LinuxProcesses::standInRequests() const {
    MutexLock lock(mutex_);
    return standInRequests_;
}

void LinuxProcesses::recordStandIn(const std::string& program, const std::vector<std::string>& arguments) {
    MutexLock lock(mutex_);
    standInRequests_.push_back({program, arguments});
    console_ << "[stand-in, not run] " << program;
    for (const auto& argument : arguments) console_ << ' ' << quotedIfNeeded(argument);
    console_ << std::endl;
}

Processes& realProcesses() {
    static LinuxProcesses processes;
    return processes;
}

}  // namespace stillmoor::platform
