#pragma once

#include <chrono>

#include "platform/date.h"

namespace stillmoor::platform {

// The one source of "now". Shipped programs use the system clock; tests set a fake.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

// The real clock of this machine.
Clock& systemClock();

// Time that only moves on, whatever is done to the clock on the wall: for how long something has
// lasted, never for when it happened.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Since a moment of the clock's choosing.
    virtual std::chrono::nanoseconds elapsed() const = 0;
};

// The monotonic clock of this machine.
MonotonicClock& monotonicClock();

}  // namespace stillmoor::platform
