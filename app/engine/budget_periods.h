#pragma once

#include <optional>

#include "app/engine/engine_run.h"
#include "platform/date.h"
#include "shared/block_text_break.h"
#include "shared/budget_period.h"

// The spans of statistics the budget kinds count. Internal to the engine.
namespace stillmoor::engine {

// The period an allowance, reward or session rule counts for the block in this run. A period
// that reaches back before the block was started starts with the block; a rolling period of a
// block inside a schedule entry starts no earlier than the entry. The "schedule" period counts the
// current entry, or since the block's start for a block outside any entry.
// Absent when the period needs a date that cannot be had (a `startTime` that does not read, or a
// date the calendar cannot form); the caller keeps the block enforced.
std::optional<shared::CountingPeriod> countingPeriod(const EngineRun& run, const BlockVisit& visit,
                                                     const shared::UsagePeriod& period);

// The period of a bare minutes allowance and of a pomodoro rhythm: today, from the block's start
// when that is later, for a continuous block; the current schedule entry for any other.
std::optional<shared::CountingPeriod> blockPeriod(const EngineRun& run, const BlockVisit& visit, bool continuous);

}  // namespace stillmoor::engine
