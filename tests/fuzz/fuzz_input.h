#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fake/scoped_time_zone.h"

// What every fuzz target shares: the input as text, and the fixed time zone the tests use too.
namespace stillmoor::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Readers that build dates go through the local calendar; a fixed zone keeps runs repeatable.
inline void fixTimeZone() {
    static platform::ScopedTimeZone zone("Europe/Berlin");
}

// The instant a target treats as now: Saturday 7 March 2026, 09:05:09.75 in Berlin.
inline constexpr double kNowSeconds = 1772870709.75;

}  // namespace stillmoor::fuzz
