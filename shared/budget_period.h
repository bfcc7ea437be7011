#pragma once

#include <optional>

#include "platform/date.h"
#include "shared/block_text_break.h"

namespace stillmoor {

// What the start of a counting period depends on besides the rule.
struct BudgetPeriodBasis {
    Date now;
    std::optional<Date> blockStart;     // absent when the block's `startTime` does not read
    std::optional<Date> scheduleStart;  // of the schedule entry that contains now; absent outside one
};

// Where the usage counted by an allowance, a reward or a sessions rule begins. A period that
// reaches back before the block was started starts with the block; a rolling period of a block
// inside a schedule entry starts no earlier than the entry. The "schedule" period starts with the
// entry, or with the block outside any entry; any other period since the block's start.
// Absent when a date it needs cannot be formed (an unreadable start, figures the calendar cannot
// place); the block then stays enforced.
std::optional<Date> budgetPeriodStart(const UsagePeriod& period, const BudgetPeriodBasis& basis);

}  // namespace stillmoor
