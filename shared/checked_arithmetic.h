#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// 64-bit arithmetic on figures read from settings and statistics, absent instead of overflowing.
namespace stillmoor::shared {

// `value` with its fraction dropped; not a number gives 0, beyond the 64-bit range saturates.
inline std::int64_t saturatingTruncation(double value) {
    const double whole = std::trunc(value);
    if (std::isnan(whole)) return 0;
    // 2^63 is exact as a double; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (whole >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (whole <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

inline std::optional<std::int64_t> checkedProduct(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

inline std::optional<std::int64_t> checkedSum(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

inline std::optional<std::int64_t> checkedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) return std::nullopt;
    return result;
}

}  // namespace stillmoor::shared
