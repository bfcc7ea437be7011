// The breaks and time budgets of a locked block: none added, none made more generous.
#include "app/engine/lock_guard_rules.h"

#include "shared/block_text.h"
#include "shared/block_text_break.h"

namespace stillmoor::engine::guard_rules {
namespace {

// Every one of the five fields must match, even one a given kind may not use, so a stray
// difference in such a field still counts as a different period.
bool samePeriod(const shared::UsagePeriod& a, const shared::UsagePeriod& b) {
    return a.kind == b.kind && a.rollingMinutes == b.rollingMinutes && a.firstWeekday == b.firstWeekday &&
           a.hour == b.hour && a.minute == b.minute;
}

// The same period, or a longer rolling one, over which the same use counts.
bool periodNotShorter(const shared::UsagePeriod& before, const shared::UsagePeriod& after) {
    // Only two rolling periods may differ, and then only by a window at least as long: 60 minutes
    // before and 90 after passes, while 90 then 60 is refused.
    if (before.kind == shared::UsagePeriod::Kind::rolling && after.kind == shared::UsagePeriod::Kind::rolling) {
        return after.rollingMinutes >= before.rollingMinutes;
    }
    // Any other pair, including a change from rolling to another kind or back, must be exactly the
    // same period.
    return samePeriod(before, after);
}

// The fields of a random-text or delay record other than its state.
std::vector<std::string_view> settingFields(std::string_view spec) {
    // Indices 0 to 3 and 11 onward are kept, which are the indices stateFields leaves out. With 13
    // fields the kept ones are 0, 1, 2, 3, 11 and 12, so index 2 of the result is still field 2.
    auto fields = shared::splitBlockText(spec);
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < 4 || i > 10) kept.push_back(fields[i]);
    }
    return kept;
}

// A break started where none ran, or a running one moved.
bool startsBreak(std::string_view before, std::string_view after, bool running) {
    // Only a break that the proposed document shows as running counts. Stopping a break leaves
    // `running` false, so it is never a start here.
    return running && stateFields(before) != stateFields(after);
}

}  // namespace

// Always seven entries, for fields 4 to 10, read through fieldAt. Two records of different lengths
// are still compared position by position.
std::vector<std::string_view> stateFields(std::string_view spec) {
    auto fields = shared::splitBlockText(spec);
    std::vector<std::string_view> state;
    for (std::size_t i = 4; i < 11; ++i) state.push_back(shared::fieldAt(fields, i));
    return state;
}

// True when `after` gives more free time than `before`. Identical text returns at once, before
// anything is parsed.
bool breakWeakened(std::string_view before, std::string_view after, ChangeAuthority authority) {
    if (before == after) return false;
    const shared::BreakKind kind = shared::breakKind(before);
    // Removing the break altogether is never a weakening here.
    if (shared::breakKind(after) == shared::BreakKind::none) return false;
    // Adding a break where none was, or swapping one kind for another, is refused without
    // comparing values.
    if (kind == shared::BreakKind::none || shared::breakKind(after) != kind) return true;
    const bool breaksAllowed = authority == ChangeAuthority::breaks;
    switch (kind) {
        case shared::BreakKind::allowance: {
            auto a = shared::readAllowance(before);
            auto b = shared::readAllowance(after);
            // On this and every other kind, a record that fails to read on either side counts as a
            // weakening.
            if (!a || !b) return true;
            // A budget too large to count leaves no time at all.
            return b->budgetSeconds().value_or(0) > a->budgetSeconds().value_or(0) ||
                   !periodNotShorter(a->period, b->period);
        }
        case shared::BreakKind::reward: {
            auto a = shared::readReward(before);
            auto b = shared::readReward(after);
            if (!a || !b) return true;
            return b->earnedMinutesPerUnit > a->earnedMinutesPerUnit ||
                   b->earningMinutesPerUnit < a->earningMinutesPerUnit || !samePeriod(a->period, b->period);
        }
        case shared::BreakKind::sessions: {
            auto a = shared::readSessions(before);
            auto b = shared::readSessions(after);
            if (!a || !b) return true;
            // A longest session of 0 or less sets no limit.
            const bool longer = a->longestSessionMinutes > 0 &&
                                (b->longestSessionMinutes <= 0 || b->longestSessionMinutes > a->longestSessionMinutes);
            // Example: 30 minutes before and 0 after removes the limit, so `longer` is true. With
            // no limit before, no new value counts as longer.
            return b->sessionsAllowed > a->sessionsAllowed || longer || !periodNotShorter(a->period, b->period);
        }
        case shared::BreakKind::pomodoro: {
            auto a = shared::readPomodoro(before);
            auto b = shared::readPomodoro(after);
            if (!a || !b) return true;
            // A pomodoro weakens when it asks less work or gives more break per cycle.
            return b->workMinutes < a->workMinutes || b->breakMinutes > a->breakMinutes;
        }
        case shared::BreakKind::blockPeriodAllowance: {
            auto a = shared::readBlockPeriodAllowance(before);
            auto b = shared::readBlockPeriodAllowance(after);
            // A larger allowance is refused, and so is one that fails to read.
            return !a || !b || *b > *a;
        }
        case shared::BreakKind::randomText: {
            auto a = shared::readRandomTextBreak(before);
            auto b = shared::readRandomTextBreak(after);
            if (!a || !b) return true;
            auto aSettings = settingFields(before);
            auto bSettings = settingFields(after);
            // Field 2, the length of a break, is the one setting that may change, only shorter.
            if (aSettings.size() != bSettings.size() || aSettings.size() < 3) return true;
            // Dropping index 2 on both sides leaves every other setting to be compared whole. The
            // length was already checked as a number.
            aSettings.erase(aSettings.begin() + 2);
            bSettings.erase(bSettings.begin() + 2);
            // Only the break commands may start or move a running break. A state change to a
            // running break made under any other authority is refused.
            return b->lengthMinutes > a->lengthMinutes || aSettings != bSettings ||
                   (!breaksAllowed && startsBreak(before, after, b->running));
        }
        case shared::BreakKind::delay: {
            auto a = shared::readDelayBreak(before);
            auto b = shared::readDelayBreak(after);
            if (!a || !b) return true;
            // The delay must not count down faster, and its break must not last longer. The same
            // start rule as for the random-text break applies.
            return b->countdownSeconds() < a->countdownSeconds() || b->breakMinutes > a->breakMinutes ||
                   (!breaksAllowed && startsBreak(before, after, b->running));
        }
        case shared::BreakKind::none:
            return false;
    }
    // An enum value outside the listed kinds falls through the switch and counts as a weakening.
    return true;
}

}  // namespace stillmoor::engine::guard_rules
