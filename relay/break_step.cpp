/*
 * Turns the break text in force for a blocking block into one outcome. runBreakStep picks a branch
 * by the kind of break. Each branch reads its rule, places its counting period from the build's
 * instants and the block's dates, asks the usage source for seconds or sessions used, and writes
 * allowance or pomodoro fields into the block's record. A rule that cannot be read or a period
 * that cannot be placed falls back to blocking. The random-text and delay branches also append to
 * magicSeconds the seconds at which the reply is to be rebuilt.
 */
#include "platform/local_calendar.h"
#include "relay/block_evaluation.h"
#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/budget_period.h"
#include "shared/checked_arithmetic.h"
#include "shared/date_helpers.h"
#include "shared/pomodoro_phase.h"
#include "shared/reward.h"
#include "shared/text_switches.h"

namespace stillmoor::relay {
namespace {

// Everything a branch reads besides the break text.
struct BreakContext {
    // Every member is a reference, and `name` is a view. A context therefore must not outlive the
    // runBreakStep call that builds it.
    std::string_view name;
    const shared::Block& block;
    const shared::SubSettings& options;
    BlockState& state;
    const BuildClock& clock;
    UsageSource& usage;
    std::vector<std::int64_t>& magicSeconds;

    // The instants the period calculations start from: now, the block's start, and the schedule
    // entry in force. Each of the last three may be absent.
    shared::BudgetPeriodBasis basis() const {
        return {clock.now, state.blockStart, state.scheduleStart, state.scheduleEnd};
    }
    RelayBlockInfo& record() { return state.record; }
    // Only a setting that is exactly true marks an open allowance as breakUsage.
    bool blockAllowance() const { return shared::isExactlyTrue(options.blockAllowance); }
};

BreakResult resultOf(Outcome outcome, bool breakUsage = false) {
    BreakResult result;
    result.outcome = outcome;
    result.breakUsage = breakUsage;
    return result;
}

BreakResult blocking() { return resultOf(Outcome::blocking); }

BreakResult allowanceOpen(const BreakContext& context) {
    return resultOf(Outcome::allowanceOpen, context.blockAllowance());
}

// A budget of `budget` seconds of which `used` are spent. An overflow leaves no time.
BreakResult secondsBudget(BreakContext& context, std::optional<std::int64_t> budget, std::int64_t used) {
    // With no budget, for example when minutes times 60 overflowed in usageTimer, the branch
    // blocks without touching the record.
    if (!budget) return blocking();
    auto left = shared::checkedDifference(*budget, used);
    context.record().allowance = shared::plainDecimal(*budget);
    // For example, a budget of 3600 with 3000 used writes "3600" and "600" and opens the
    // allowance. With 3600 used, 0 is left, so "0" is written and the block keeps blocking.
    if (!left || *left < 1) {
        context.record().allowanceRemaining = "0";
        return blocking();
    }
    context.record().allowanceRemaining = shared::plainDecimal(*left);
    return allowanceOpen(context);
}

// Whole seconds from now to `end`, cut toward zero.
std::string secondsUntil(Date end, Date now) { return shared::plainDecimal(shared::secondsBetween(end, now)); }

std::int64_t secondOf(Date date) { return platform::local_calendar::components(date).second; }

BreakResult allowance(BreakContext& context, std::string_view text) {
    auto rule = shared::readAllowance(text);
    if (!rule) return blocking();
    auto start = shared::budgetPeriodStart(rule->period, context.basis());
    if (!start) return blocking();
    // Seconds of this block counted from the period start up to now.
    std::int64_t used = context.usage.blockUsage(context.name, context.block.users, *start, context.clock.now);
    return secondsBudget(context, rule->budgetSeconds(), used);
}

BreakResult reward(BreakContext& context, std::string_view text) {
    auto rule = shared::readReward(text);
    if (!rule) return blocking();
    auto start = shared::budgetPeriodStart(rule->period, context.basis());
    // A scheduled block earns within the entry in force, whatever the period says.
    if (context.block.type == shared::kScheduledType && context.state.scheduleStart)
        start = context.state.scheduleStart;
    if (!start) return blocking();
    const Date now = context.clock.now;
    // The device-wide total minus the block's own use is the time spent elsewhere, which earns
    // minutes. It is clamped at 0 when own exceeds all.
    std::int64_t all = context.usage.blockUsage(shared::kDeviceBlockName, context.block.users, *start, now);
    std::int64_t own = context.usage.blockUsage(context.name, context.block.users, *start, now);
    std::int64_t other = all > own ? all - own : 0;
    std::int64_t minutes = shared::rewardRemainingMinutes({.earningSeconds = other,
                                                           .ownSeconds = own,
                                                           .earningMinutesPerUnit = rule->earningMinutesPerUnit,
                                                           .earnedMinutesPerUnit = rule->earnedMinutesPerUnit});
    if (minutes >= 1) {
        context.record().pomodoroPeriodState = "break";
        context.record().pomodoroPeriodRemaining = shared::plainDecimal(minutes);
        return allowanceOpen(context);
    }
    context.record().pomodoroPeriodState = "work";
    // The size of a negative count is shown, so -5 shows as "5", and 0 shows as "0".
    context.record().pomodoroPeriodRemaining = shared::plainDecimal(minutes < 0 ? -minutes : 0);
    return blocking();
}

BreakResult breakRunning(BreakContext& context, std::string_view length, Date end) {
    context.record().allowance = std::string(length);
    // Whole seconds left, cut toward zero. For example, an end 90.7 seconds away gives "90".
    context.record().allowanceRemaining = secondsUntil(end, context.clock.now);
    return resultOf(Outcome::breakRunning);
}

// Field 2 of a random-text record and field 3 of a delay record, as written.
std::string_view lengthField(std::string_view text, std::size_t index) {
    return shared::fieldAt(shared::splitBlockText(text), index);
}

BreakResult randomTextBreak(BreakContext& context, std::string_view text) {
    auto record = shared::readRandomTextBreak(text);
    if (!record || !record->running) return blocking();
    // The record's end second is appended before the end is checked, so it is listed even once the
    // break is over.
    context.magicSeconds.push_back(record->endSecond);
    if (!(context.clock.now < record->end)) return blocking();
    // While the break runs, the second of its end on the local calendar is appended as well.
    context.magicSeconds.push_back(secondOf(record->end));
    return breakRunning(context, lengthField(text, 2), record->end);
}

BreakResult delayBreak(BreakContext& context, std::string_view text) {
    auto record = shared::readDelayBreak(text);
    if (!record || !record->running) return blocking();
    auto start = record->breakStart();
    if (!start) return blocking();
    const Date now = context.clock.now;
    // The break runs from its start, inclusive, until its end, exclusive.
    if (shared::isNotAfter(*start, now) && now < record->end) {
        context.magicSeconds.push_back(record->endSecond);
        return breakRunning(context, lengthField(text, 3), record->end);
    }
    // Counting down (or over): rebuild at the second the break begins.
    context.magicSeconds.push_back(secondOf(*start));
    return blocking();
}

BreakResult sessions(BreakContext& context, std::string_view text) {
    auto rule = shared::readSessions(text);
    if (!rule) return blocking();
    auto start = shared::budgetPeriodStart(rule->period, context.basis());
    if (!start) return blocking();
    std::int64_t used =
        context.usage.continuousBlockUsage(context.name, *start, context.clock.now, rule->longestSessionMinutes);
    auto left = shared::checkedDifference(rule->sessionsAllowed, used);
    // Sessions have no size to show, so allowance is the marker "x". allowanceRemaining counts the
    // sessions left: 3 allowed with 1 used gives "2".
    context.record().allowance = "x";
    if (!left || *left < 1) {
        context.record().allowanceRemaining = "0";
        return blocking();
    }
    context.record().allowanceRemaining = shared::plainDecimal(*left);
    return allowanceOpen(context);
}

// A continuous block counts today since its start; a scheduled one its entry in force.
std::optional<shared::CountingPeriod> usageWindow(const BreakContext& context) {
    return shared::blockCountingPeriod(shared::isContinuousType(context.block.type), context.basis());
}

BreakResult pomodoro(BreakContext& context, std::string_view text) {
    auto rule = shared::readPomodoro(text);
    auto window = usageWindow(context);
    if (!rule || !window) return blocking();
    // The phase is taken at nowMinute, so every second within one minute gives the same phase.
    auto phase = shared::pomodoroPhase(*rule, window->start, context.state.pomodoroStart, context.clock.nowMinute);
    if (!phase) return blocking();
    RelayBlockInfo& record = context.record();
    // The minutes left are written in both phases: "break" lists nothing, "work" keeps blocking.
    record.pomodoroPeriodRemaining = shared::plainDecimal(phase->minutesLeft);
    if (phase->onBreak) {
        record.pomodoroPeriodState = "break";
        return resultOf(Outcome::pomodoroBreak);
    }
    record.pomodoroPeriodState = "work";
    return blocking();
}

BreakResult usageTimer(BreakContext& context, std::string_view text) {
    auto minutes = shared::readBlockPeriodAllowance(text);
    auto window = usageWindow(context);
    if (!minutes || !window) return blocking();
    // Usage is counted over the whole window, from its start to its end, not only up to now.
    std::int64_t used = context.usage.blockUsage(context.name, context.block.users, window->start, window->end);
    // An overflow of the product leaves no budget, so secondsBudget blocks.
    return secondsBudget(context, shared::checkedProduct(*minutes, 60), used);
}

}  // namespace

BreakResult runBreakStep(std::string_view name, const shared::Block& block, const shared::SubSettings& options,
                         BlockState& state, const BuildClock& clock, UsageSource& usage,
                         std::vector<std::int64_t>& magicSeconds) {
    BreakContext context{name, block, options, state, clock, usage, magicSeconds};
    const std::string text = state.activeBreaks;
    switch (shared::breakKind(text)) {
        case shared::BreakKind::allowance:
            return allowance(context, text);
        case shared::BreakKind::reward:
            return reward(context, text);
        case shared::BreakKind::randomText: {
            BreakResult result = randomTextBreak(context, text);
            // The whole break text replaces the lock whether the break runs or not, including when
            // its record cannot be read.
            result.breakLockText = text;
            return result;
        }
        case shared::BreakKind::delay: {
            BreakResult result = delayBreak(context, text);
            result.breakLockText = text;
            return result;
        }
        case shared::BreakKind::sessions:
            return sessions(context, text);
        case shared::BreakKind::none:
            return blocking();
        case shared::BreakKind::pomodoro:
            return pomodoro(context, text);
        case shared::BreakKind::blockPeriodAllowance:
            return usageTimer(context, text);
    }
    // Reached only when breakKind returns a value outside the enumerators handled above.
    return blocking();
}

}  // namespace stillmoor::relay
