#pragma once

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

}  // namespace stillmoor::platform
