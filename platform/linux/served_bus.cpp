/*
 * Keeps a bus connection served on a watch thread and brings it back when it drops. serve starts a
 * descriptor watch that calls process whenever the bus is ready or the timeout from next runs out.
 * process handles queued messages, reconnects when due and ticks about once a second. Listeners
 * hear of each loss, reconnection and tick under the same mutex that guards the connection, so
 * other threads can use the bus between messages.
 */
#include "platform/linux/served_bus.h"

#include <algorithm>
#include <utility>

#include "platform/linux/console.h"

namespace stillmoor::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A bus that restarts is back within a second or two; one that stays away is asked less often.
constexpr milliseconds kFirstRetry{250};
constexpr milliseconds kLongestRetry{10'000};
constexpr milliseconds kTickInterval{1000};

// Rounded up, so that 0.3 ms left gives a 1 ms wait rather than 0 and the thread does not wake
// just short of its deadline; a time already past gives 0.
int millisecondsUntil(SteadyClock::time_point when, SteadyClock::time_point now) {
    if (when <= now) return 0;
    return static_cast<int>(std::chrono::ceil<milliseconds>(when - now).count());
}

}  // namespace

ServedBus::Opened ServedBus::open(const std::string& address, const char* description, std::string name) {
    Opened opened;
    auto bus = openBus(address, description);
    if (!bus.bus) {
        opened.error = bus.error;
        return opened;
    }
    opened.bus.reset(new ServedBus(std::move(bus.bus), address, description, std::move(name)));
    return opened;
}

ServedBus::ServedBus(BusPtr bus, std::string address, const char* description, std::string name)
    : address_(std::move(address)), description_(description), name_(std::move(name)), bus_(std::move(bus)) {}

// The watch's callbacks use this object, so the watch is released before any member is destroyed.
ServedBus::~ServedBus() { watch_.reset(); }

ServedBus::ListenerId ServedBus::listen(Listener listener) {
    MutexLock lock(mutex_);
    const auto id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ServedBus::unlisten(ListenerId id) {
    MutexLock lock(mutex_);
    listeners_.erase(id);
}

bool ServedBus::serve() {
    // Set before the watch starts, since next reads it for the first wait.
    nextTick_ = SteadyClock::now() + kTickInterval;
    watch_ = startDescriptorWatch([this] { return process(); }, [this] { return next(); });
    return watch_ != nullptr;
}

bool ServedBus::connected() {
    MutexLock lock(mutex_);
    return connected_;
}

void ServedBus::wake() {
    if (watch_) watch_->wake();
}

bool ServedBus::process() {
    const auto now = SteadyClock::now();
    bool up = false;
    {
        MutexLock lock(mutex_);
        up = connected_;
    }
    if (!up && now >= nextAttempt_) reconnect();
    // One message at a time, so that other threads get the connection in between.
    for (bool more = true; more;) {
        int r = 0;
        {
            MutexLock lock(mutex_);
            if (!connected_) break;
            // Positive when a message was handled, zero when none is left; the lock is taken again
            // for each one.
            r = sd_bus_process(bus_.get(), nullptr);
            if (r < 0) lose(r);
        }
        more = r > 0;
    }
    if (now >= nextTick_) tick(now);
    // The thread goes on while the connection is away: it is what brings it back.
    return true;
}

// Runs with the mutex held by process, and starts the wait before the next attempt over at
// kFirstRetry.
void ServedBus::lose(int result) {
    connected_ = false;
    sd_bus_close(bus_.get());
    backOff_ = kFirstRetry;
    nextAttempt_ = SteadyClock::now() + backOff_;
    printConsoleLine(name_ + ": the connection was lost (" + BusError().text(result) + "); connecting again");
    for (auto& [id, listener] : listeners_) {
        if (listener.lost) listener.lost();
    }
}

void ServedBus::reconnect() {
    // Opened outside the lock, so a slow connect does not hold up the other users of the bus.
    auto opened = openBus(address_, description_);
    if (!opened.bus) {
        // After a loss, failed attempts wait 500, 1000, 2000, 4000 and 8000 ms, then 10000 ms each
        // time.
        backOff_ = std::min(backOff_ * 2, kLongestRetry);
        nextAttempt_ = SteadyClock::now() + backOff_;
        return;
    }
    // Holds the old bus so that it is destroyed at the end of this method, after the lock has been
    // released.
    BusPtr closed;
    {
        MutexLock lock(mutex_);
        closed = std::exchange(bus_, std::move(opened.bus));
        connected_ = true;
        printConsoleLine(name_ + ": connected again");
        for (auto& [id, listener] : listeners_) {
            if (listener.reconnected) listener.reconnected(bus_.get());
        }
    }
}

void ServedBus::tick(SteadyClock::time_point now) {
    nextTick_ = now + kTickInterval;
    MutexLock lock(mutex_);
    for (auto& [id, listener] : listeners_) {
        if (listener.tick) listener.tick(bus_.get());
    }
}

WatchWait ServedBus::next() {
    const auto now = SteadyClock::now();
    MutexLock lock(mutex_);
    WatchWait wait;
    int until = millisecondsUntil(nextTick_, now);
    if (connected_) {
        wait = busWait(bus_.get());
    } else {
        until = std::min(until, millisecondsUntil(nextAttempt_, now));
    }
    // A negative timeout from the bus means it sets no deadline of its own. The tick then bounds
    // the wait, or while disconnected the earlier of the tick and the next attempt: a tick 600 ms
    // away and an attempt 250 ms away give 250 ms.
    wait.timeoutMilliseconds = wait.timeoutMilliseconds < 0 ? until : std::min(wait.timeoutMilliseconds, until);
    return wait;
}

}  // namespace stillmoor::platform
