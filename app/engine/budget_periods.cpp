#include "app/engine/budget_periods.h"

#include <algorithm>

#include "shared/budget_period.h"
#include "shared/date_helpers.h"

namespace stillmoor::engine {

std::optional<Date> startOfToday(const EngineRun& run) { return dateAtTime(run.now, 0, 0); }

std::optional<CountingPeriod> countingPeriod(const EngineRun& run, const BlockVisit& visit, const UsagePeriod& period) {
    auto start = budgetPeriodStart(period, {run.now, visit.blockStartDate, visit.scheduleWindowStart});
    if (!start) return std::nullopt;
    // Usage since the block's start is counted up to the block's own now.
    if (period.kind == UsagePeriod::Kind::sinceStart) return CountingPeriod{*start, visit.blockNow};
    return CountingPeriod{*start, run.now};
}

std::optional<CountingPeriod> blockPeriod(const EngineRun& run, const BlockVisit& visit, bool continuous) {
    if (continuous) {
        auto today = startOfToday(run);
        if (!today || !visit.blockStartDate) return std::nullopt;
        return CountingPeriod{std::max(*today, *visit.blockStartDate), run.now};
    }
    if (!visit.scheduleWindowStart || !visit.scheduleWindowEnd) return std::nullopt;
    return CountingPeriod{*visit.scheduleWindowStart, *visit.scheduleWindowEnd};
}

}  // namespace stillmoor::engine
