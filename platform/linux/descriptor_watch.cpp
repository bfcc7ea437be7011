/*
 * Runs each DescriptorWatch on a dedicated thread that repeats handle, next, then poll. The poll
 * covers the watched descriptor, a pipe that becomes readable only when the destructor writes to
 * it, and an eventfd that wake() bumps. start must succeed before the thread exists; a failed
 * start yields null.
 */
#include "platform/linux/descriptor_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/descriptor.h"

namespace stillmoor::platform {
namespace {

class ThreadDescriptorWatch final : public DescriptorWatch {
public:
    ThreadDescriptorWatch(std::function<bool()> handle, std::function<WatchWait()> next)
        : handle_(std::move(handle)), next_(std::move(next)) {}

    bool start() {
        int fds[2];
        // Everything is non-blocking, so a write from the destructor or from wake() never stalls.
        // Everything is close-on-exec, so spawned programs do not inherit these descriptors.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        stopRead_.reset(fds[0]);
        stopWrite_.reset(fds[1]);
        wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_.valid()) return false;
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    ~ThreadDescriptorWatch() override {
        // When start failed before the thread began, nothing is running and the descriptors simply
        // close.
        if (!thread_.joinable()) return;
        char byte = 1;
        [[maybe_unused]] auto written = ::write(stopWrite_.get(), &byte, 1);
        thread_.join();
    }

    void wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    }

private:
    void serve() {
        while (handle_()) {
            auto wait = next_();
            pollfd fds[3] = {{wait.fd, wait.events, 0}, {stopRead_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            // An interrupted poll just goes round again. Any other poll failure ends the thread,
            // as a lost connection would.
            if (::poll(fds, 3, wait.timeoutMilliseconds) < 0 && errno != EINTR) return;
            // Stop is checked first, so once the destructor has written its byte, handle never
            // runs again.
            if (fds[1].revents != 0) return;
            if (fds[2].revents != 0) {
                std::uint64_t count = 0;
                // Reading resets the eventfd counter to zero, so several wakes collapse into one
                // and the next poll does not return at once.
                [[maybe_unused]] auto taken = ::read(wake_.get(), &count, sizeof count);
            }
        }
    }

    std::function<bool()> handle_;
    std::function<WatchWait()> next_;
    Descriptor stopRead_;
    Descriptor stopWrite_;
    Descriptor wake_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<DescriptorWatch> startDescriptorWatch(std::function<bool()> handle, std::function<WatchWait()> next) {
    auto watch = std::make_unique<ThreadDescriptorWatch>(std::move(handle), std::move(next));
    if (!watch->start()) return nullptr;
    return watch;
}

}  // namespace stillmoor::platform
