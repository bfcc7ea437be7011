#pragma once

#include <functional>
#include <memory>

namespace stillmoor::platform {

// What a watch waits for next: `events` (poll flags) on `fd`, or `timeoutMilliseconds` (-1: none).
struct WatchWait {
    int fd = -1;
    short events = 0;
    int timeoutMilliseconds = -1;
};

// Serves one connection on a thread of its own: `handle` takes in whatever has arrived, then the
// thread waits as `next` says, and so on until `handle` returns false (the connection is lost) or
// the watch is destroyed. Destroying it stops the thread and waits for it; neither callback runs
// afterwards.
class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
    // Ends the wait under way (or the next one) early, so that `handle` and `next` run again: for
    // another thread that has queued something on the connection. Any thread.
    virtual void wake() = 0;
};

// Null when no thread can be started.
std::unique_ptr<DescriptorWatch> startDescriptorWatch(std::function<bool()> handle, std::function<WatchWait()> next);

}  // namespace stillmoor::platform
