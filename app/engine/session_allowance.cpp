#include "app/agent/agent_state.h"
#include "app/engine/budget_periods.h"
#include "app/engine/engine_phases.h"
#include "shared/checked_arithmetic.h"
#include "shared/usage_queries.h"

// A number of separate sessions of use per period: the block is let through until the sessions
// completed in the period reach the limit. The session under way does not count until it ends.
namespace stillmoor::engine {

void applySessions(EngineRun& run, BlockVisit& visit) {
    run.memory.forgetBlock(visit.name);
    visit.exemptNow = false;
    visit.publishAsAllowance = false;

    auto rule = shared::readSessions(visit.activeBreakSpec);
    // An incomplete rule, or a period without its dates, keeps the block enforced.
    if (!rule) return;
    auto period = countingPeriod(run, visit, rule->period);
    if (!period) return;
    const std::int64_t sessions =
        run.usage().continuousBlockUsage(visit.name, period->start, period->end, rule->longestSessionMinutes);
    auto left = shared::checkedDifference(rule->sessionsAllowed, sessions);
    visit.exemptNow = left && *left > 0;
}

}  // namespace stillmoor::engine
