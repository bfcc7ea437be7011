#pragma once

#include <atomic>

#include "platform/clock.h"

namespace stillmoor::platform {

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Date start = Date::fromSecondsSince1970(0)) : now_(start.secondsSince1970()) {}
    Date now() const override { return Date::fromSecondsSince1970(now_.load()); }
    void set(Date date) { now_.store(date.secondsSince1970()); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

private:
    std::atomic<double> now_;
};

}  // namespace stillmoor::platform
