#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// What every fuzz target shares.
namespace stillmoor::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The instant a target treats as now: Saturday 7 March 2026, 09:05:09.75 in Berlin.
inline constexpr double kNowSeconds = 1772870709.75;

}  // namespace stillmoor::fuzz
