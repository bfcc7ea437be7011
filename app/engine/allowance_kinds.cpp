#include "app/agent/agent_state.h"
#include "app/engine/budget_periods.h"
#include "app/engine/budget_settlement.h"
#include "app/engine/engine_phases.h"
#include "app/engine/notifications.h"
#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"
#include "shared/reward.h"
#include "shared/text_switches.h"
#include "shared/usage_queries.h"

// The kinds that let a block through while time is left on a budget: a budget per period, a
// reward earned by other use, and a bare number of minutes per day or schedule entry. Each
// announces the budget running low and running out, and publishes the block's websites as its
// allowance list while time is left.
namespace stillmoor::engine {
namespace {

// What the kinds read of the block at the moment they count its use.
struct BudgetBlock {
    std::string users;
    std::string type;
};

BudgetBlock readBudgetBlock(EngineRun& run, const std::string& name) {
    BudgetBlock block;
    readBlock(run, name, [&](const shared::Block& stored) {
        block.users = stored.users;
        block.type = stored.type;
    });
    return block;
}

std::int64_t usageOf(EngineRun& run, std::string_view name, std::string_view users,
                     const shared::CountingPeriod& period) {
    return run.usage().blockUsage(name, users, period.start, period.end);
}

// A budget that cannot be worked out (an incomplete rule, a period without its dates, figures
// beyond 64 bits) leaves no time: the block is enforced, and nothing is announced or remembered.
void noTimeLeft(BlockVisit& visit) {
    visit.exemptNow = false;
    visit.publishAsAllowance = true;
}

// The time left decides, with the run's notification options.
void settleRunBudget(EngineRun& run, BlockVisit& visit, agent::AllowanceKind kind, std::int64_t secondsLeft) {
    std::string thresholds;
    agent::AllowanceNoticeOptions options;
    readOptions(run, [&](const shared::SubSettings& settings) {
        options.notifyAllowance = shared::isExactlyTrue(settings.notifyAllowance);
        options.notifyWarningAllowance = shared::isExactlyTrue(settings.notifyWarningAllowance);
        thresholds = settings.notifyAllowancePeriod;
    });
    options.notifyAllowancePeriod = thresholds;
    auto settlement = settleBudget(run.memory, visit.name, kind, secondsLeft, options, run.minuteChanged);
    for (const auto& notice : settlement.notices) postNotification(run.notifications, notice);
    visit.exemptNow = settlement.exempt;
    visit.publishAsAllowance = true;
}

}  // namespace

BudgetSettlement settleBudget(agent::EngineMemory& memory, std::string_view name, agent::AllowanceKind kind,
                              std::int64_t secondsLeft, const agent::AllowanceNoticeOptions& options,
                              bool minuteChanged) {
    BudgetSettlement settlement;
    auto notices = memory.evaluateAllowance(name, kind, secondsLeft, options, minuteChanged);
    const auto word = agent::allowanceKindText(kind);
    if (notices.usedUp) settlement.notices.push_back(allowanceUsedUpNotice(name, word));
    for (std::int64_t minutes : notices.lowWarnings) {
        settlement.notices.push_back(allowanceLowNotice(name, shared::plainDecimal(minutes), word));
    }
    settlement.exempt = secondsLeft > 0;
    return settlement;
}

void applyAllowance(EngineRun& run, BlockVisit& visit) {
    auto rule = shared::readAllowance(visit.activeBreakSpec);
    if (!rule) return noTimeLeft(visit);
    auto budget = rule->budgetSeconds();
    auto period = countingPeriod(run, visit, rule->period);
    if (!budget || !period) return noTimeLeft(visit);
    const auto block = readBudgetBlock(run, visit.name);
    auto left = shared::checkedDifference(*budget, usageOf(run, visit.name, block.users, *period));
    if (!left) return noTimeLeft(visit);
    settleRunBudget(run, visit, agent::AllowanceKind::allowance, *left);
}

void applyReward(EngineRun& run, BlockVisit& visit) {
    auto rule = shared::readReward(visit.activeBreakSpec);
    if (!rule) return noTimeLeft(visit);
    const auto block = readBudgetBlock(run, visit.name);
    std::optional<shared::CountingPeriod> period;
    if (block.type == shared::kScheduledType) {
        // A scheduled block earns and spends within its current entry.
        auto start = visit.scheduleWindowStart ? visit.scheduleWindowStart : visit.blockStartDate;
        if (start) period = shared::CountingPeriod{*start, run.now};
    } else {
        period = countingPeriod(run, visit, rule->period);
    }
    if (!period) return noTimeLeft(visit);

    const std::int64_t allUse = usageOf(run, shared::kDeviceBlockName, block.users, *period);
    std::optional<std::int64_t> basis = allUse;
    // A device block earns with the time away from the computer.
    if (shared::isDeviceBlockName(visit.name))
        basis = shared::checkedDifference(shared::secondsBetween(period->end, period->start), allUse);
    const std::int64_t ownUse = usageOf(run, visit.name, block.users, *period);
    auto earning = basis ? shared::checkedDifference(*basis, ownUse) : std::nullopt;
    if (!earning) return noTimeLeft(visit);

    const std::int64_t minutesLeft =
        shared::rewardRemainingMinutes({.earningSeconds = std::max<std::int64_t>(*earning, 0),
                                        .ownSeconds = ownUse,
                                        .earningMinutesPerUnit = rule->earningMinutesPerUnit,
                                        .earnedMinutesPerUnit = rule->earnedMinutesPerUnit});
    auto left = shared::checkedProduct(minutesLeft, 60);
    if (!left) return noTimeLeft(visit);
    settleRunBudget(run, visit, agent::AllowanceKind::reward, *left);
}

void applyBlockPeriodAllowance(EngineRun& run, BlockVisit& visit) {
    auto minutes = shared::readBlockPeriodAllowance(visit.activeBreakSpec);
    auto budget = minutes ? shared::checkedProduct(*minutes, 60) : std::nullopt;
    if (!budget) return noTimeLeft(visit);
    const auto block = readBudgetBlock(run, visit.name);
    auto period = blockPeriod(run, visit, shared::isContinuousType(block.type));
    if (!period) return noTimeLeft(visit);
    auto left = shared::checkedDifference(*budget, usageOf(run, visit.name, block.users, *period));
    if (!left) return noTimeLeft(visit);
    settleRunBudget(run, visit, agent::AllowanceKind::allowance, *left);
}

}  // namespace stillmoor::engine
