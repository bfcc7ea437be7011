#include "shared/reward.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace stillmoor {
namespace {

std::optional<std::int64_t> times(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

std::optional<std::int64_t> minus(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return std::nullopt;
    return difference;
}

// A double rounded by `round` into 64 bits; absent when it does not fit.
template <class Round>
std::optional<std::int64_t> whole(double value, Round round) {
    double rounded = round(value);
    // 2^63 is exactly representable; everything below it converts safely.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::optional<std::int64_t> remainingMinutes(const RewardUse& use) {
    auto unitSeconds = times(use.earningMinutesPerUnit, 60);
    if (!unitSeconds || *unitSeconds == 0) return std::nullopt;
    const double unit = static_cast<double>(*unitSeconds);
    auto units = whole(static_cast<double>(use.earningSeconds) / unit, [](double v) { return std::floor(v); });
    if (!units) return std::nullopt;
    auto earnedMinutes = times(*units, use.earnedMinutesPerUnit);
    auto earned = earnedMinutes ? times(*earnedMinutes, 60) : std::nullopt;
    if (!earned) return std::nullopt;

    if (use.ownSeconds < *earned) {
        auto left = minus(*earned, use.ownSeconds);
        if (!left) return std::nullopt;
        return whole(static_cast<double>(*left) / 60.0, [](double v) { return std::ceil(v); });
    }
    // Own use has reached what was earned: the block is enforced whatever this figure says.
    auto ownUnits = whole(static_cast<double>(use.ownSeconds) / unit, [](double v) { return std::floor(v); });
    if (!ownUnits || *ownUnits == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    auto covered = times(*ownUnits + 1, *unitSeconds);
    auto shortfall = covered ? minus(use.earningSeconds, *covered) : std::nullopt;
    if (!shortfall) return std::nullopt;
    auto minutes = whole(static_cast<double>(*shortfall) / 60.0, [](double v) { return std::floor(v); });
    if (!minutes) return std::nullopt;
    return std::min<std::int64_t>(*minutes, 0);
}

}  // namespace

std::int64_t rewardRemainingMinutes(const RewardUse& use) { return remainingMinutes(use).value_or(0); }

}  // namespace stillmoor
