#pragma once

#include <cstdint>

// The time a reward has earned and not yet spent. The agent's engine and the browser relays both
// decide with this one function, so a browser never releases a block the agent enforces.
namespace stillmoor::shared {

struct RewardUse {
    // Seconds of use that earn rewards in the period (never negative: other use, or for a device
    // block the time away from the computer).
    std::int64_t earningSeconds = 0;
    // Seconds spent on the block's own entries in the period.
    std::int64_t ownSeconds = 0;
    // The rule: `earnedMinutesPerUnit` minutes for every `earningMinutesPerUnit` minutes.
    std::int64_t earningMinutesPerUnit = 0;
    std::int64_t earnedMinutesPerUnit = 0;
};

// Whole minutes of earned time left, counted upwards; 1 or more means the block is released.
// Once the block's own use has reached what was earned the answer is 0 or less: the block is
// enforced; the size of a negative answer is the work time the browser extension shows.
// A rule that earns nothing computable (no minutes per unit, or figures beyond 64 bits) gives 0.
std::int64_t rewardRemainingMinutes(const RewardUse& use);

}  // namespace stillmoor::shared
