#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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

// A monotonic clock that stands still until the test moves it.
class FakeMonotonicClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds elapsed() const override { return std::chrono::nanoseconds(elapsed_.load()); }
    void advance(std::chrono::nanoseconds by) { elapsed_.fetch_add(by.count()); }

private:
    std::atomic<std::int64_t> elapsed_{0};
};

}  // namespace stillmoor::platform
