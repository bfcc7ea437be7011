/*
 * Turns an engine run and a block visit into the counting periods the budget rules use. It passes
 * the run's now and the visit's block start and schedule window to the shared period functions.
 */
#include "app/engine/budget_periods.h"

namespace stillmoor::engine {
namespace {

shared::BudgetPeriodBasis basisOf(const EngineRun& run, const BlockVisit& visit) {
    return {run.now, visit.blockStartDate, visit.scheduleWindowStart, visit.scheduleWindowEnd};
}

}  // namespace

std::optional<shared::CountingPeriod> countingPeriod(const EngineRun& run, const BlockVisit& visit,
                                                     const shared::UsagePeriod& period) {
    auto start = shared::budgetPeriodStart(period, basisOf(run, visit));
    // A start that cannot be formed yields no period.
    if (!start) return std::nullopt;
    // Usage since the block's start is counted up to the block's own now.
    if (period.kind == shared::UsagePeriod::Kind::sinceStart) return shared::CountingPeriod{*start, visit.blockNow};
    // Every other kind counts up to the run's now.
    return shared::CountingPeriod{*start, run.now};
}

std::optional<shared::CountingPeriod> blockPeriod(const EngineRun& run, const BlockVisit& visit, bool continuous) {
    return shared::blockCountingPeriod(continuous, basisOf(run, visit));
}

}  // namespace stillmoor::engine
