/*
 * Supplies process-wide wall and monotonic clocks: each accessor returns a function-local static
 * built on first call, so every caller shares one instance. Monotonic readings are only meaningful
 * as differences.
 */
#include <chrono>

#include "platform/clock.h"

namespace stillmoor::platform {
namespace {

class SystemClock final : public Clock {
public:
    Date now() const override {
        using namespace std::chrono;
        // A double duration keeps the fraction, so 1.5 s past the epoch stays 1.5 rather than 1.
        auto since = duration_cast<duration<double>>(system_clock::now().time_since_epoch());
        return Date::fromSecondsSince1970(since.count());
    }
};

class MachineMonotonicClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds elapsed() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

MonotonicClock& monotonicClock() {
    static MachineMonotonicClock clock;
    return clock;
}

}  // namespace stillmoor::platform
