/*
 * Turns SIGTERM and SIGINT into calls of a handler on an ordinary thread. The signal handler only
 * writes a byte into a pipe whose write end is published in requestFd. A serving thread polls that
 * pipe and a stop pipe. Routing happens only after the thread runs, and the destructor undoes
 * routing before stopping the thread.
 */
#include "platform/termination.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/descriptor.h"

namespace stillmoor::platform {
namespace {

constexpr int kWatchedSignals[] = {SIGTERM, SIGINT};

// The write end of the watch's pipe; -1 while no watch exists. A signal handler may only write.
std::atomic<int> requestFd{-1};

// Restores errno because write may change it; the atomic load and the write are all a signal
// handler does here.
extern "C" void noteTerminationRequest(int) {
    int saved = errno;
    int fd = requestFd.load();
    if (fd >= 0) {
        char byte = 1;
        // A full pipe already holds a request that has not been handled yet.
        [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool makePipe(Descriptor& read, Descriptor& write) {
    int fds[2];
    // Nonblocking, so a write into a full pipe fails at once instead of stalling the signalled
    // thread.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
}

class PipeTerminationWatch final : public TerminationWatch {
public:
    explicit PipeTerminationWatch(std::function<void()> handler) : handler_(std::move(handler)) {}

    // Starts the thread, then routes the signals to the pipe; false when that cannot be done.
    bool start() {
        if (!makePipe(requestRead_, requestWrite_) || !makePipe(stopRead_, stopWrite_)) return false;
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            return false;
        }
        // Published before sigaction, so a signal arriving right after routing finds a descriptor
        // to write to.
        requestFd.store(requestWrite_.get());
        struct sigaction action {};
        action.sa_handler = noteTerminationRequest;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : kWatchedSignals) ::sigaction(signal, &action, nullptr);
        return true;
    }

    ~PipeTerminationWatch() override {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int signal : kWatchedSignals) ::sigaction(signal, &action, nullptr);
        requestFd.store(-1);
        if (thread_.joinable()) {
            char byte = 1;
            [[maybe_unused]] auto written = ::write(stopWrite_.get(), &byte, 1);
            thread_.join();
        }
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{requestRead_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stop is checked first, so it ends the thread even while a request is pending.
            if (fds[1].revents != 0) return;
            if (fds[0].revents != 0) {
                char buffer[64];
                // Reads up to 64 queued bytes at once, so, for example, three signals already
                // queued yield one handler call.
                auto n = ::read(requestRead_.get(), buffer, sizeof buffer);
                if (n > 0) handler_();
            }
        }
    }

    Descriptor requestRead_;
    Descriptor requestWrite_;
    Descriptor stopRead_;
    Descriptor stopWrite_;
    std::function<void()> handler_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<TerminationWatch> watchTerminationRequests(std::function<void()> handler) {
    // A live watch keeps requestFd non-negative, so only one watch can exist at a time.
    if (requestFd.load() >= 0) return nullptr;
    auto watch = std::make_unique<PipeTerminationWatch>(std::move(handler));
    if (!watch->start()) return nullptr;
    return watch;
}

}  // namespace stillmoor::platform
