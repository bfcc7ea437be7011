#include "app/engine/budget_periods.h"

namespace stillmoor::engine {
namespace {

BudgetPeriodBasis basisOf(const EngineRun& run, const BlockVisit& visit) {
    return {run.now, visit.blockStartDate, visit.scheduleWindowStart, visit.scheduleWindowEnd};
}

}  // namespace

std::optional<CountingPeriod> countingPeriod(const EngineRun& run, const BlockVisit& visit, const UsagePeriod& period) {
    auto start = budgetPeriodStart(period, basisOf(run, visit));
    if (!start) return std::nullopt;
    // Usage since the block's start is counted up to the block's own now.
    if (period.kind == UsagePeriod::Kind::sinceStart) return CountingPeriod{*start, visit.blockNow};
    return CountingPeriod{*start, run.now};
}

std::optional<CountingPeriod> blockPeriod(const EngineRun& run, const BlockVisit& visit, bool continuous) {
    return blockCountingPeriod(continuous, basisOf(run, visit));
}

}  // namespace stillmoor::engine
