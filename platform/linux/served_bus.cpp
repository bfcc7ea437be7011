#include "platform/linux/served_bus.h"

#include "platform/linux/console.h"

namespace stillmoor::platform {

ServedBus::Opened ServedBus::open(const std::string& address, const char* description) {
    Opened opened;
    auto bus = openBus(address, description);
    if (!bus.bus) {
        opened.error = bus.error;
        return opened;
    }
    opened.bus.reset(new ServedBus(std::move(bus.bus)));
    return opened;
}

ServedBus::~ServedBus() { watch_.reset(); }

bool ServedBus::serve() {
    watch_ = startDescriptorWatch([this] { return process(); }, [this] { return next(); });
    return watch_ != nullptr;
}

bool ServedBus::process() {
    // One message at a time, so that other threads get the connection in between.
    for (;;) {
        int r = 0;
        {
            MutexLock lock(mutex_);
            r = sd_bus_process(bus_.get(), nullptr);
        }
        if (r == 0) return true;
        if (r < 0) {
            printConsoleLine("Session bus: the connection was lost: " + BusError().text(r));
            return false;
        }
    }
}

WatchWait ServedBus::next() {
    MutexLock lock(mutex_);
    return busWait(bus_.get());
}

}  // namespace stillmoor::platform
