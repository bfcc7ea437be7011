/*
 * Works out, for each switched-on block that applies to the logged-in user, how much of its break
 * budget is left now. For each block it finds the break text in effect (the whole text for
 * continuous blocks, the open schedule entry otherwise), derives the start of the counted period
 * from the rule, asks a shared usage pass for the seconds or sessions used since then, and
 * subtracts. All arithmetic goes through optional 64-bit helpers, so an overflow or unreadable
 * value drops that block's figure instead of producing a wrong one.
 */
#include "app/stats/allowance_calculator.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/local_calendar.h"
#include "shared/block_text.h"
#include "shared/block_text_break.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/list_helpers.h"
#include "shared/text_switches.h"
#include "shared/usage_queries.h"

namespace stillmoor::stats {
namespace {

using Whole = std::optional<std::int64_t>;

// Each helper yields nothing when either operand is missing or the exact result does not fit in 64
// bits, so one failure carries through a whole chain of calls.
Whole add(Whole a, Whole b) {
    std::int64_t result = 0;
    if (!a || !b || __builtin_add_overflow(*a, *b, &result)) return std::nullopt;
    return result;
}

Whole subtract(Whole a, Whole b) {
    std::int64_t result = 0;
    if (!a || !b || __builtin_sub_overflow(*a, *b, &result)) return std::nullopt;
    return result;
}

Whole multiply(Whole a, Whole b) {
    std::int64_t result = 0;
    if (!a || !b || __builtin_mul_overflow(*a, *b, &result)) return std::nullopt;
    return result;
}

// A double that holds a whole number within the 64-bit range.
Whole whole(double value) {
    // 2^63 itself is out of range but -2^63 fits, matching the int64 limits; the cast truncates
    // toward zero, so callers pass values already rounded.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

Date later(Date a, Date b) { return a < b ? b : a; }

struct Window {
    Date start;
    Date end;
};

// The instants one block's figure is measured against.
struct BlockTimes {
    Date now;
    Date todayStart;
    Date blockStart;
    std::optional<Window> window;  // scheduled blocks only
};

// The window of a schedule entry on the day of `now`; absent when its times cannot be read (the
// weekday of the end is never looked at) or the calendar cannot form them.
std::optional<Window> entryWindow(const shared::ScheduleTime& start, std::string_view endTime, Date now,
                                  Date todayStart) {
    auto endFields = shared::splitBlockText(endTime);
    // Fields are weekday, hour and minute; fewer than three cannot be read.
    if (endFields.size() < 3) return std::nullopt;
    auto endHour = shared::parseBlockInteger(endFields[1]);
    auto endMinute = shared::parseBlockInteger(endFields[2]);
    if (!endHour || !endMinute) return std::nullopt;
    auto open = shared::dateAtTime(now, start.hour, start.minute);
    // An end of 00:00 means midnight closing today, so an entry from 22:00 to 00:00 runs until
    // tomorrow's start instead of ending before it began.
    std::optional<Date> close = (*endHour == 0 && *endMinute == 0) ? std::optional(shared::addingDays(todayStart, 1))
                                                                   : shared::dateAtTime(now, *endHour, *endMinute);
    if (!open || !close) return std::nullopt;
    return Window{*open, *close};
}

struct InEffect {
    std::string_view spec;
    std::optional<Window> window;
};

// The break text in effect now and, for a scheduled block, the window it belongs to. The last
// matching entry in list order wins.
std::optional<InEffect> textInEffect(const shared::Block& block, Date now, Date todayStart) {
    if (shared::isContinuousType(block.type)) return InEffect{block.breaks, std::nullopt};
    std::optional<InEffect> found;
    const int today = shared::weekdayIndex(now);
    for (const shared::Schedule& entry : block.schedule) {
        auto start = shared::readScheduleTime(entry.startTime);
        if (!start || start->day != today) continue;
        auto window = entryWindow(*start, entry.endTime, now, todayStart);
        // The window includes its start and excludes its end: at exactly the end time the entry no
        // longer counts.
        if (window && shared::isNotAfter(window->start, now) && now < window->end)
            found = InEffect{entry.breaks, window};
    }
    return found;
}

// The start of the period the rule counts; absent when it cannot be computed.
std::optional<Date> periodStart(const shared::UsagePeriod& period, const BlockTimes& times) {
    switch (period.kind) {
        case shared::UsagePeriod::Kind::rolling: {
            // Example: a 60-minute rolling period at 14:30 on a block started at 14:00 counts from
            // 14:00, since nothing before the block (or the schedule window) is counted.
            Date start = shared::addingMinutes(times.now, -period.rollingMinutes);
            return later(start, times.window ? times.window->start : times.blockStart);
        }
        case shared::UsagePeriod::Kind::day: {
            auto candidate = shared::dateAtTime(times.now, period.hour, period.minute);
            if (!candidate) return std::nullopt;
            // A reset time still ahead today means the period began yesterday: reset 06:00, now
            // 03:00, start is yesterday 06:00.
            if (*candidate > times.now) candidate = shared::addingDays(*candidate, -1);
            return later(*candidate, times.blockStart);
        }
        case shared::UsagePeriod::Kind::week: {
            if (period.firstWeekday < 0 || period.firstWeekday > 6) return std::nullopt;
            // Days back to the first weekday: first weekday 1, today 3 gives 2; on the first
            // weekday itself before the reset time it goes back a full 7.
            std::int64_t days = (shared::weekdayIndex(times.now) + 7 - period.firstWeekday) % 7;
            auto todayAtTime = shared::dateAtTime(times.now, period.hour, period.minute);
            if (!todayAtTime) return std::nullopt;
            if (days == 0 && *todayAtTime > times.now) days = 7;
            Whole minutes = add(multiply(period.hour, 60), period.minute);
            if (!minutes) return std::nullopt;
            // The reset time is added as minutes from the start of that day.
            return later(shared::addingMinutes(shared::addingDays(times.todayStart, -days), *minutes),
                         times.blockStart);
        }
        case shared::UsagePeriod::Kind::month: {
            auto local = platform::local_calendar::components(times.now);
            auto first = platform::local_calendar::date(local.year, local.month, 1, 0, 0);
            if (!first) return std::nullopt;
            return later(*first, times.blockStart);
        }
        case shared::UsagePeriod::Kind::schedule:
            if (!times.window) return std::nullopt;
            // Unlike the other kinds, not clamped to the block start.
            return times.window->start;
        case shared::UsagePeriod::Kind::sinceStart:
            return times.blockStart;
    }
    return std::nullopt;
}

Whole allowanceLeft(shared::UsagePass& usage, const std::string& name, const shared::Block& block,
                    const shared::AllowanceRule& rule, const BlockTimes& times) {
    // Example: amount 2 in hours is 120 minutes, a budget of 7200 seconds; 5000 used leaves 2200,
    // and any overuse shows as 0.
    Whole minutes = rule.inHours ? multiply(rule.amount, 60) : Whole(rule.amount);
    Whole budget = multiply(minutes, 60);
    auto start = periodStart(rule.period, times);
    if (!budget || !start) return std::nullopt;
    const std::int64_t used = usage.blockUsage(name, block.users, *start, times.now);
    Whole left = subtract(budget, used);
    if (!left) return std::nullopt;
    return shared::maxInt(0, *left);
}

Whole sessionsLeft(shared::UsagePass& usage, const std::string& name, const shared::SessionRule& rule,
                   const BlockTimes& times) {
    auto start = periodStart(rule.period, times);
    if (!start) return std::nullopt;
    // Counts sessions since the period start, passing along the rule's longest session length; the
    // remainder is clamped at 0.
    const std::int64_t sessions = usage.continuousBlockUsage(name, *start, times.now, rule.longestSessionMinutes);
    Whole left = subtract(rule.sessionsAllowed, sessions);
    if (!left) return std::nullopt;
    return shared::maxInt(0, *left);
}

Whole bareMinutesLeft(shared::UsagePass& usage, const std::string& name, const shared::Block& block,
                      std::int64_t minutes, const BlockTimes& times) {
    Whole limit = multiply(minutes, 60);
    if (!limit) return std::nullopt;
    // A scheduled block counts its whole open window; otherwise from today's start, or the block's
    // start if later, up to now.
    Window period = times.window ? *times.window : Window{later(times.blockStart, times.todayStart), times.now};
    const std::int64_t used = usage.blockUsage(name, block.users, period.start, period.end);
    Whole left = subtract(limit, used);
    if (!left) return std::nullopt;
    return shared::maxInt(0, *left);
}

Whole rewardBalance(shared::UsagePass& usage, const std::string& name, const shared::Block& block,
                    const shared::RewardRule& rule, const BlockTimes& times) {
    auto start = periodStart(rule.period, times);
    Date end = times.now;
    // A scheduled block always counts from its open window's start, whatever period the rule
    // names.
    if (block.type == shared::kScheduledType) {
        if (!times.window) return std::nullopt;
        start = times.window->start;
    }
    if (!start) return std::nullopt;

    const std::int64_t allUse = usage.blockUsage(std::string(shared::kDeviceBlockName), block.users, *start, end);
    Whole deviceTotal = allUse;
    // For the device block itself the total is the elapsed seconds of the period minus the device
    // block's usage; for any other block it is the device block's usage.
    if (shared::isDeviceBlockName(name)) deviceTotal = subtract(whole(std::trunc(end.secondsSince(*start))), allUse);
    const std::int64_t used = usage.blockUsage(name, block.users, *start, end);

    Whole basis = subtract(deviceTotal, used);
    Whole work = multiply(rule.earningMinutesPerUnit, 60);
    Whole reward = multiply(rule.earnedMinutesPerUnit, 60);
    if (!basis || !work || !reward || *work == 0) return std::nullopt;
    // Each full work period of the basis (total minus this block's own use) earns one reward.
    Whole rewards = whole(std::floor(static_cast<double>(shared::maxInt(0, *basis)) / static_cast<double>(*work)));

    Whole left = subtract(multiply(rewards, reward), used);
    if (!left) return std::nullopt;
    // A positive balance rounds up to whole minutes: 61 seconds shows as 120.
    if (*left >= 1) return multiply(whole(std::ceil(static_cast<double>(*left) / 60)), 60);
    // Otherwise shows how far short the next reward is, floored to minutes. Example: work 1800,
    // reward 600, total 4000, used 700: rewards is 1, balance -100, shortfall 4000-(2400+1800) =
    // -200, shown as -240.
    Whole shortfall = subtract(deviceTotal, add(multiply(rewards, add(work, reward)), work));
    if (!shortfall) return std::nullopt;
    return multiply(whole(std::floor(static_cast<double>(*shortfall) / 60)), 60);
}

Whole figure(shared::UsagePass& usage, const std::string& name, const shared::Block& block, std::string_view spec,
             const BlockTimes& times) {
    switch (shared::breakKind(spec)) {
        case shared::BreakKind::allowance:
            if (auto rule = shared::readAllowance(spec)) return allowanceLeft(usage, name, block, *rule, times);
            return std::nullopt;
        case shared::BreakKind::reward:
            if (auto rule = shared::readReward(spec)) return rewardBalance(usage, name, block, *rule, times);
            return std::nullopt;
        case shared::BreakKind::sessions:
            if (auto rule = shared::readSessions(spec)) return sessionsLeft(usage, name, *rule, times);
            return std::nullopt;
        case shared::BreakKind::blockPeriodAllowance:
            if (auto minutes = shared::readBlockPeriodAllowance(spec))
                return bareMinutesLeft(usage, name, block, *minutes, times);
            return std::nullopt;
        // These kinds carry no budget, so they give no figure.
        case shared::BreakKind::randomText:
        case shared::BreakKind::delay:
        case shared::BreakKind::none:
        case shared::BreakKind::pomodoro:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Allowances calculateAllowances(const shared::UsageContext& context) {
    Allowances allowances;
    if (!context.settings) return allowances;
    const Date now = context.clock.now();
    // Without a start of today no block can be measured, so the result stays empty.
    auto todayStart = shared::dateAtTime(now, 0, 0);
    if (!todayStart) return allowances;
    // Blocks counting over the same period share one read of its rows.
    shared::UsagePass usage(context);

    for (const auto& [name, block] : context.settings->blocks) {
        if (!shared::isExactlyTrue(block.enabled)) continue;
        if (!shared::blockAppliesToUser(block.users, block.customUsers, context.loginName)) continue;
        auto blockStart = shared::readDateStamp(block.startTime);
        // A block with no readable start stamp, or with no break text in effect now, gets no key.
        if (!blockStart) continue;
        auto inEffect = textInEffect(block, now, *todayStart);
        if (!inEffect) continue;
        const BlockTimes times{now, *todayStart, *blockStart, inEffect->window};
        if (auto value = figure(usage, name, block, inEffect->spec, times))
            allowances[name] = shared::plainDecimal(*value);
    }
    return allowances;
}

}  // namespace stillmoor::stats
