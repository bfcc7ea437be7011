/*
 * Works out how much earned time a reward has left, from the seconds that earn it and the seconds
 * spent on the block's own entries. Every product and difference is checked, and each double is
 * converted back only when it fits 64 bits. Any failing step, or a rule with no earning unit,
 * gives 0.
 */
#include "shared/reward.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "shared/checked_arithmetic.h"

namespace stillmoor::shared {
namespace {

// A double rounded by `round` into 64 bits; absent when it does not fit.
template <class Round>
std::optional<std::int64_t> whole(double value, Round round) {
    double rounded = round(value);
    // 2^63 is exactly representable; everything below it converts safely.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// For example, take 10 minutes earned per 30: the unit is 1800 seconds. With 3600 earning seconds,
// units is 2 and earned is 1200 seconds. With 300 own seconds, that leaves 900 seconds, rounded up
// to 15 minutes.
std::optional<std::int64_t> remainingMinutes(const RewardUse& use) {
    auto unitSeconds = checkedProduct(use.earningMinutesPerUnit, 60);
    if (!unitSeconds || *unitSeconds == 0) return std::nullopt;
    const double unit = static_cast<double>(*unitSeconds);
    auto units = whole(static_cast<double>(use.earningSeconds) / unit, [](double v) { return std::floor(v); });
    if (!units) return std::nullopt;
    auto earnedMinutes = checkedProduct(*units, use.earnedMinutesPerUnit);
    auto earned = earnedMinutes ? checkedProduct(*earnedMinutes, 60) : std::nullopt;
    if (!earned) return std::nullopt;

    if (use.ownSeconds < *earned) {
        auto left = checkedDifference(*earned, use.ownSeconds);
        if (!left) return std::nullopt;
        return whole(static_cast<double>(*left) / 60.0, [](double v) { return std::ceil(v); });
    }
    // Own use has reached what was earned: the block is enforced whatever this figure says.
    auto ownUnits = whole(static_cast<double>(use.ownSeconds) / unit, [](double v) { return std::floor(v); });
    if (!ownUnits || *ownUnits == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    // For example, with an 1800-second unit, 3600 earning seconds and 4000 own seconds: ownUnits
    // is 2, covered is 5400, the shortfall is -1800, and the answer is -30.
    auto covered = checkedProduct(*ownUnits + 1, *unitSeconds);
    auto shortfall = covered ? checkedDifference(use.earningSeconds, *covered) : std::nullopt;
    if (!shortfall) return std::nullopt;
    auto minutes = whole(static_cast<double>(*shortfall) / 60.0, [](double v) { return std::floor(v); });
    if (!minutes) return std::nullopt;
    // Clamped so that this branch never answers 1 or more, which would release the block.
    return std::min<std::int64_t>(*minutes, 0);
}

}  // namespace

std::int64_t rewardRemainingMinutes(const RewardUse& use) { return remainingMinutes(use).value_or(0); }

}  // namespace stillmoor::shared
