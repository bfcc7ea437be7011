/*
 * Runs rewardRemainingMinutes over a table of RewardUse rows, one gtest parameter per row, each
 * named for the rule it pins. A row gives other use and own use in seconds, then minutes of other
 * use per unit and minutes earned per unit, and the minutes left the function must give. Zero
 * units per minute and figures whose product passes 64 bits must give 0. The rows' names call
 * negative results the work still to do.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shared/reward.h"

namespace stillmoor::shared {
namespace {

// The first two figures of each row are given in seconds, as the 301-second row shows, so minutes
// are multiplied by this.
constexpr std::int64_t kMinute = 60;

// The name becomes the test's suffix through the lambda below, so it must stay a valid gtest name
// of letters, digits and underscores.
struct RewardCase {
    const char* name;
    RewardUse use;
    std::int64_t expected;
};

class RewardRemaining : public ::testing::TestWithParam<RewardCase> {};

// Worked row: 90 minutes of other use at 30 per unit is 3 units, worth 30 minutes at 10 each, and
// 12 spent leaves 18. With 301 seconds spent from 20 earned, 14 minutes 59 seconds remain and come
// out as 15. Eight hours away at 60 per unit earn 8 × 30 = 240, and 120 spent leaves 120.
TEST_P(RewardRemaining, MinutesLeft) { EXPECT_EQ(rewardRemainingMinutes(GetParam().use), GetParam().expected); }

// 30 minutes of other use earn 10 minutes on the block, unless said otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewardRemaining,
    ::testing::Values(
        RewardCase{"EarnedTimeLeftRoundsUpToWholeMinutes", {90 * kMinute, 12 * kMinute, 30, 10}, 18},
        RewardCase{"PartMinuteLeftCountsAsAWholeOne", {60 * kMinute, 301, 30, 10}, 15},
        RewardCase{"OtherUseOfSixtyMinutesEarnsTwentyAndFiveAreSpent", {60 * kMinute, 5 * kMinute, 30, 10}, 15},
        RewardCase{"ChangedOwnUseBeyondEarnedIsEnforcedInsteadOfReleased", {90 * kMinute, 35 * kMinute, 30, 10}, 0},
        RewardCase{"ChangedOwnUseOfTwentyFiveAgainstTenEarnedIsEnforced", {40 * kMinute, 25 * kMinute, 30, 10}, 0},
        RewardCase{"OwnUseBeyondEarnedCountsTheWorkStillToDo", {40 * kMinute, 35 * kMinute, 30, 10}, -20},
        RewardCase{"OwnUseFarBeyondEarnedCountsTheWorkStillToDo", {30 * kMinute, 65 * kMinute, 30, 10}, -60},
        RewardCase{"TimeAwayFromTheDeviceEarnsHalfAsMuch", {8 * 60 * kMinute, 2 * 60 * kMinute, 60, 30}, 120},
        RewardCase{"LessThanOneUnitOfEarningEarnsNothing", {20 * kMinute, 0, 30, 10}, -10},
        RewardCase{"NoMinutesPerUnitEarnsNothing", {90 * kMinute, 0, 0, 10}, 0},
        RewardCase{
            "FiguresBeyondSixtyFourBitsEarnNothing", {90 * kMinute, 0, 1, std::numeric_limits<std::int64_t>::max()}, 0},
        RewardCase{"AnHourPerUnitBeyondSixtyFourBitsEarnsNothing",
                   {90 * kMinute, 0, std::numeric_limits<std::int64_t>::max(), 10},
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stillmoor::shared
