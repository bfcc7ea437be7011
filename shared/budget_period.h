#pragma once

#include <optional>

#include "platform/date.h"
#include "shared/block_text_break.h"

namespace stillmoor::shared {

// What the start of a counting period depends on besides the rule.
struct BudgetPeriodBasis {
    Date now;
    std::optional<Date> blockStart;     // absent when the block's `startTime` does not read
    std::optional<Date> scheduleStart;  // of the schedule entry that contains now; absent outside one
    std::optional<Date> scheduleEnd;    // of that entry
};

// From `start` (included) to `end` (excluded).
struct CountingPeriod {
    Date start;
    Date end;
};

// Where the usage counted by an allowance, a reward or a sessions rule begins. A period that
// reaches back before the block was started starts with the block; a rolling period of a block
// inside a schedule entry starts no earlier than the entry. The "schedule" period starts with the
// entry, or with the block outside any entry; any other period since the block's start.
// Absent when a date it needs cannot be formed (an unreadable start, figures the calendar cannot
// place); the block then stays enforced.
std::optional<Date> budgetPeriodStart(const UsagePeriod& period, const BudgetPeriodBasis& basis);

// What a bare minutes allowance and a pomodoro rhythm count: for a continuous block today up to
// now, from the block's start when that is later; for any other the schedule entry that contains
// now. Absent without the dates it needs.
std::optional<CountingPeriod> blockCountingPeriod(bool continuous, const BudgetPeriodBasis& basis);

}  // namespace stillmoor::shared
