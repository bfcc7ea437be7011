#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/agent/engine_memory.h"
#include "app/engine/notifications.h"

namespace stillmoor::engine {

// What the time left on a block's budget decides in one run.
struct BudgetSettlement {
    // The block is let through while time is left.
    bool exempt = false;
    // To post, in this order: running out, then each low-time warning.
    std::vector<Notice> notices;
};

// The time left decides, announced once through the engine memory.
BudgetSettlement settleBudget(agent::EngineMemory& memory, std::string_view name, agent::AllowanceKind kind,
                              std::int64_t secondsLeft, const agent::AllowanceNoticeOptions& options,
                              bool minuteChanged);

}  // namespace stillmoor::engine
