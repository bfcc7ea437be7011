/*
 * Tests settleBudget, which takes the seconds a block has left, says whether the block is exempt
 * and returns the notices to post. It keeps what it has seen in EngineMemory so that each notice
 * comes once. When the last argument is false, as between minutes, or the option switches are off,
 * nothing is announced.
 */
#include "app/engine/budget_settlement.h"

#include <gtest/gtest.h>

namespace stillmoor::engine {
namespace {

using agent::AllowanceKind;

TEST(BudgetSettlement, TimeLeftExemptsAndRunningLowThenOutIsAnnouncedOnce) {
    agent::EngineMemory memory;
    // Both switches on, warning at five minutes left.
    const agent::AllowanceNoticeOptions options{true, true, "5"};
    struct Step {
        std::int64_t secondsLeft;
        bool exempt;
        std::vector<Notice> notices;
    };
    // At 600 seconds the first call only records. At 300 the five-minute warning fires, and at 290
    // it is not repeated. At 0 the block stops being exempt and the used-up notice comes once.
    const std::vector<Step> steps = {
        {600, true, {}},  // the first evaluation only remembers
        {300, true, {allowanceLowNotice("Work", "5", "reward")}},
        {290, true, {}},  // still five minutes: warned already
        {0, false, {allowanceUsedUpNotice("Work", "reward")}},
        {0, false, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.secondsLeft);
        auto settlement = settleBudget(memory, "Work", AllowanceKind::reward, step.secondsLeft, options, true);
        EXPECT_EQ(settlement.exempt, step.exempt);
        EXPECT_EQ(settlement.notices, step.notices);
    }
}

TEST(BudgetSettlement, NothingIsAnnouncedWithTheSwitchesOffOrBetweenMinutes) {
    agent::EngineMemory quiet;
    // Default options have the switches off, so even running out posts nothing.
    settleBudget(quiet, "Work", AllowanceKind::allowance, 600, {}, true);
    EXPECT_TRUE(settleBudget(quiet, "Work", AllowanceKind::allowance, 0, {}, true).notices.empty());

    agent::EngineMemory betweenMinutes;
    const agent::AllowanceNoticeOptions on{true, true, "5"};
    // Switches on, but calls with the last argument false announce nothing.
    settleBudget(betweenMinutes, "Work", AllowanceKind::allowance, 600, on, false);
    EXPECT_TRUE(settleBudget(betweenMinutes, "Work", AllowanceKind::allowance, 0, on, false).notices.empty());
}

}  // namespace
}  // namespace stillmoor::engine
