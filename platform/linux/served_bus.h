#pragma once

#include <memory>
#include <string>

#include "platform/linux/bus.h"
#include "platform/linux/descriptor_watch.h"
#include "platform/mutex.h"

namespace stillmoor::platform {

// A bus connection served on a thread of its own, for objects the process offers on the bus and
// answers that come later: the thread takes in what arrives and runs the handlers registered on
// the connection; any other thread reaches the connection through `use`, which holds it for the
// call and then wakes the thread to send what was queued. Handlers run with the connection held:
// they work on the bus they are given, never call `use`, and never wait for another thread.
class ServedBus {
public:
    struct Opened {
        std::unique_ptr<ServedBus> bus;  // null when the bus does not answer
        std::string error;
    };
    static Opened open(const std::string& address, const char* description);
    // Stops the thread first.
    ~ServedBus();
    ServedBus(const ServedBus&) = delete;
    ServedBus& operator=(const ServedBus&) = delete;

    // Runs `work` with the connection held. Before `serve`, on the calling thread alone.
    template <typename Work>
    decltype(auto) use(Work&& work) {
        struct Waker {
            ServedBus& served;
            ~Waker() {
                if (served.watch_) served.watch_->wake();
            }
        } waker{*this};
        MutexLock lock(mutex_);
        return work(bus_.get());
    }

    // Starts the thread; false when it cannot be started.
    bool serve();

private:
    explicit ServedBus(BusPtr bus) : bus_(std::move(bus)) {}
    bool process();
    WatchWait next();

    Mutex mutex_;
    BusPtr bus_ GUARDED_BY(mutex_);
    // Last, so it stops before the connection goes.
    std::unique_ptr<DescriptorWatch> watch_;
};

}  // namespace stillmoor::platform
