#pragma once

#include <chrono>
#include <thread>

namespace stillmoor::testing {

// How long a test waits for another thread or process before it gives up. Only a failing test
// spends it, so it is long enough for a heavily loaded machine; no test asserts how fast anything
// happened.
inline constexpr std::chrono::seconds kPatience{60};

// Asks `condition` again and again until it holds or `deadline` has passed; for real processes,
// whose progress no test can drive. True when it held.
template <typename Condition>
bool pollUntil(Condition condition, std::chrono::milliseconds deadline = kPatience) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace stillmoor::testing
