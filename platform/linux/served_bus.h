#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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
//
// A connection that is lost is opened again at the same address, at growing intervals, in place:
// whoever holds this object keeps it, and hears of the loss and of the new connection through
// the listeners it added, so that it can offer its objects and matches again.
class ServedBus {
public:
    struct Opened {
        std::unique_ptr<ServedBus> bus;  // null when the bus does not answer
        std::string error;
    };
    // `name` is how the console calls the bus ("Session bus").
    static Opened open(const std::string& address, const char* description, std::string name);
    // Stops the thread first.
    ~ServedBus();
    ServedBus(const ServedBus&) = delete;
    ServedBus& operator=(const ServedBus&) = delete;

    // Runs `work` with the connection held. Before `serve`, on the calling thread alone. While the
    // connection is lost, `work` gets the closed one: every call on it fails at once.
    template <typename Work>
    decltype(auto) use(Work&& work) {
        struct Waker {
            ServedBus& served;
            ~Waker() { served.wake(); }
        } waker{*this};
        MutexLock lock(mutex_);
        return work(bus_.get());
    }

    // What a user of the connection hears, on the serving thread with the connection held. Each
    // member may be empty.
    struct Listener {
        // The connection has gone: nothing sent on it will be answered, nothing offered is seen.
        std::function<void()> lost;
        // A new connection: its objects, names and matches are to be offered again.
        std::function<void(sd_bus* bus)> reconnected;
        // About once a second while the thread serves, connected or not (the bus then closed).
        std::function<void(sd_bus* bus)> tick;
    };
    using ListenerId = std::uint64_t;
    ListenerId listen(Listener listener);
    // Once it returns, the listener is not called again. Never from a listener.
    void unlisten(ListenerId id);

    // Starts the thread; false when it cannot be started.
    bool serve();
    // Whether the connection is up. Any thread.
    bool connected();

private:
    ServedBus(BusPtr bus, std::string address, const char* description, std::string name);
    bool process();
    WatchWait next();
    void wake();
    void lose(int result) REQUIRES(mutex_);
    void reconnect();
    void tick(std::chrono::steady_clock::time_point now);

    // Constant after construction.
    const std::string address_;
    const char* const description_;
    const std::string name_;

    Mutex mutex_;
    BusPtr bus_ GUARDED_BY(mutex_);
    bool connected_ GUARDED_BY(mutex_) = true;
    std::map<ListenerId, Listener> listeners_ GUARDED_BY(mutex_);
    ListenerId nextListener_ GUARDED_BY(mutex_) = 1;

    // The serving thread's own, once it has started.
    std::chrono::steady_clock::time_point nextAttempt_;
    std::chrono::milliseconds backOff_{0};
    std::chrono::steady_clock::time_point nextTick_;

    // Last, so it stops before the connection goes.
    std::unique_ptr<DescriptorWatch> watch_;
};

}  // namespace stillmoor::platform
