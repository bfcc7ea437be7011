#include "app/engine/lock_guard.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/block_text.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/extension_grace_period.h"
#include "shared/lock_holds.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// Why a change is refused; nothing when it is not.
using Verdict = std::optional<std::string>;

std::string quoted(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// The start of every refusal for a locked block.
std::string lockedBlock(const std::string& name) { return quoted(shared::displayBlockName(name)) + " is locked, so "; }

// A timed end written in `timer` or in a timed `lock`: a dateStamp; absent for a text without ","
// or one that does not read, which the engine passes over.
std::optional<Date> timedEnd(std::string_view text) {
    if (text.find(',') == std::string_view::npos) return std::nullopt;
    return shared::readDateStamp(text);
}

// ---------------------------------------------------------------- fields the engine keeps

// A period's times as the engine reads them ("1,09,0" is "1,9,0"); the text itself where they do
// not read. Ids are only positions, renumbered freely.
std::string timesKey(const shared::Schedule& entry) {
    auto time = [](std::string_view text) {
        auto read = shared::readScheduleTime(text);
        if (!read) return "?" + std::string(text);
        return shared::plainDecimal(read->day) + "," + shared::plainDecimal(read->hour) + "," +
               shared::plainDecimal(read->minute);
    };
    return time(entry.startTime) + "\n" + time(entry.endTime);
}

// The periods of a list by their times, each time in list order.
class PeriodsByTimes {
public:
    explicit PeriodsByTimes(const std::vector<shared::Schedule>& periods) {
        for (std::size_t i = 0; i < periods.size(); ++i) places_[timesKey(periods[i])].push_back(i);
    }
    // The first period of these times not taken yet.
    std::optional<std::size_t> take(const shared::Schedule& period) {
        auto it = places_.find(timesKey(period));
        if (it == places_.end() || it->second.empty()) return std::nullopt;
        auto place = it->second.front();
        it->second.pop_front();
        return place;
    }

private:
    std::map<std::string, std::deque<std::size_t>> places_;
};

// The page's block with the fields the engine keeps taken from the stored one: the page holds
// them only as they were when it last read the document.
void takeEngineFields(shared::Block& page, const shared::Block& stored) {
    page.startTime = stored.startTime;
    page.pomodoroTime = stored.pomodoroTime;
    page.timer = stored.timer;
    page.lock = shared::withBreakStateOf(page.lock, stored.lock);
    page.breaks = shared::withBreakStateOf(page.breaks, stored.breaks);
    PeriodsByTimes storedPeriods(stored.schedule);
    for (auto& entry : page.schedule) {
        if (auto place = storedPeriods.take(entry)) {
            entry.breaks = shared::withBreakStateOf(entry.breaks, stored.schedule[*place].breaks);
        }
    }
}

void takeEngineFields(shared::Settings& page, const shared::Settings& stored) {
    for (auto& [name, block] : page.blocks) {
        if (auto it = stored.blocks.find(name); it != stored.blocks.end()) takeEngineFields(block, it->second);
    }
    page.additional.updateAvailable = stored.additional.updateAvailable;
    page.additional.users = stored.additional.users;
}

// ---------------------------------------------------------------- breaks and budgets

bool samePeriod(const shared::UsagePeriod& a, const shared::UsagePeriod& b) {
    return a.kind == b.kind && a.rollingMinutes == b.rollingMinutes && a.firstWeekday == b.firstWeekday &&
           a.hour == b.hour && a.minute == b.minute;
}

// The same period, or a longer rolling one, over which the same use counts.
bool periodNotShorter(const shared::UsagePeriod& before, const shared::UsagePeriod& after) {
    if (before.kind == shared::UsagePeriod::Kind::rolling && after.kind == shared::UsagePeriod::Kind::rolling) {
        return after.rollingMinutes >= before.rollingMinutes;
    }
    return samePeriod(before, after);
}

// Fields 4 to 10 of a random-text or delay record: its state and the end of what runs.
std::vector<std::string_view> stateFields(std::string_view spec) {
    auto fields = shared::splitBlockText(spec);
    std::vector<std::string_view> state;
    for (std::size_t i = 4; i < 11; ++i) state.push_back(shared::fieldAt(fields, i));
    return state;
}

// The fields of a random-text or delay record other than its state.
std::vector<std::string_view> settingFields(std::string_view spec) {
    auto fields = shared::splitBlockText(spec);
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < 4 || i > 10) kept.push_back(fields[i]);
    }
    return kept;
}

// A break started where none ran, or a running one moved.
bool startsBreak(std::string_view before, std::string_view after, bool running) {
    return running && stateFields(before) != stateFields(after);
}

// Whether `after` makes the break or budget `before` more generous. "none" is the strongest rule;
// an unreadable rule may only stay as it is or become "none".
bool breakWeakened(std::string_view before, std::string_view after, ChangeAuthority authority) {
    if (before == after) return false;
    const shared::BreakKind kind = shared::breakKind(before);
    if (shared::breakKind(after) == shared::BreakKind::none) return false;
    if (kind == shared::BreakKind::none || shared::breakKind(after) != kind) return true;
    const bool breaksAllowed = authority == ChangeAuthority::breaks;
    switch (kind) {
        case shared::BreakKind::allowance: {
            auto a = shared::readAllowance(before);
            auto b = shared::readAllowance(after);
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
            return b->sessionsAllowed > a->sessionsAllowed || longer || !periodNotShorter(a->period, b->period);
        }
        case shared::BreakKind::pomodoro: {
            auto a = shared::readPomodoro(before);
            auto b = shared::readPomodoro(after);
            if (!a || !b) return true;
            return b->workMinutes < a->workMinutes || b->breakMinutes > a->breakMinutes;
        }
        case shared::BreakKind::blockPeriodAllowance: {
            auto a = shared::readBlockPeriodAllowance(before);
            auto b = shared::readBlockPeriodAllowance(after);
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
            aSettings.erase(aSettings.begin() + 2);
            bSettings.erase(bSettings.begin() + 2);
            return b->lengthMinutes > a->lengthMinutes || aSettings != bSettings ||
                   (!breaksAllowed && startsBreak(before, after, b->running));
        }
        case shared::BreakKind::delay: {
            auto a = shared::readDelayBreak(before);
            auto b = shared::readDelayBreak(after);
            if (!a || !b) return true;
            return b->countdownSeconds() < a->countdownSeconds() || b->breakMinutes > a->breakMinutes ||
                   (!breaksAllowed && startsBreak(before, after, b->running));
        }
        case shared::BreakKind::none:
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- schedule periods

// A period as minutes of the week from Sunday 0:00; absent when its times lie outside the week's
// plain ranges, so that it cannot be told where the engine places it.
struct WeekSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;  // an end not after the start holds no time
};

std::optional<WeekSpan> weekSpan(const shared::Schedule& entry) {
    auto start = shared::readScheduleTime(entry.startTime);
    auto end = shared::readScheduleTime(entry.endTime);
    auto plain = [](const shared::ScheduleTime& t) {
        return t.day >= 0 && t.day <= 6 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59;
    };
    if (!start || !end || !plain(*start) || !plain(*end)) return std::nullopt;
    auto minutes = [](const shared::ScheduleTime& t) { return t.day * 1440 + t.hour * 60 + t.minute; };
    // An end of 0,0,0 is midnight after Saturday.
    return WeekSpan{minutes(*start), end->isEndOfWeek() ? 7 * 1440 : minutes(*end)};
}

// The minutes of the week the periods of a list hold; where one cannot be placed, every minute
// counts as held.
class WeekCover {
public:
    explicit WeekCover(const std::vector<shared::Schedule>& periods) : held_(kWeek + 1, 0) {
        std::vector<std::int64_t> change(kWeek + 1, 0);
        for (const auto& period : periods) {
            auto span = weekSpan(period);
            if (!span) {
                unplaceable_ = true;
            } else if (span->end > span->start) {
                ++change[span->start];
                --change[span->end];
            }
        }
        // held_[m]: how many of the minutes before m are held.
        std::int64_t depth = 0;
        for (std::int64_t m = 0; m < kWeek; ++m) {
            depth += change[m];
            held_[m + 1] = held_[m] + (depth > 0 ? 1 : 0);
        }
    }

    bool overlaps(const shared::Schedule& period) const {
        auto span = weekSpan(period);
        if (!span) return unplaceable_ || held_[kWeek] > 0;
        if (span->end <= span->start) return false;
        return unplaceable_ || held_[span->end] > held_[span->start];
    }

private:
    static constexpr std::int64_t kWeek = 7 * 1440;
    std::vector<std::int64_t> held_;
    bool unplaceable_ = false;
};

Verdict scheduleVerdict(const std::string& name, const shared::Block& before, const shared::Block& after,
                        ChangeAuthority authority) {
    // Each period of `before` keeps its times and its place among the others (where periods
    // overlap, the last one in the list decides which break applies), and gets no more generous
    // break.
    PeriodsByTimes afterPeriods(after.schedule);
    std::vector<bool> kept(after.schedule.size(), false);
    std::optional<std::size_t> previous;
    for (const auto& period : before.schedule) {
        auto place = afterPeriods.take(period);
        if (!place) return lockedBlock(name) + "its scheduled periods can't be removed or moved.";
        kept[*place] = true;
        if (previous && *place < *previous) return lockedBlock(name) + "its periods can't change their order.";
        previous = place;
        if (breakWeakened(period.breaks, after.schedule[*place].breaks, authority)) {
            return lockedBlock(name) +
                   "the breaks and time budgets of its periods can't be added or made more generous.";
        }
    }
    const WeekCover cover(before.schedule);
    for (std::size_t j = 0; j < after.schedule.size(); ++j) {
        if (kept[j] || shared::breakKind(after.schedule[j].breaks) == shared::BreakKind::none) continue;
        if (cover.overlaps(after.schedule[j])) {
            return lockedBlock(name) + "a period added over its scheduled periods can't have a break or time budget.";
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- accounts

// Whom a block applies to: every account but `names`, or only `names`.
struct Audience {
    bool allBut = false;
    std::set<std::string> names;
};

Audience audienceOf(const shared::Block& block) {
    std::set<std::string> listed(block.customUsers.begin(), block.customUsers.end());
    switch (shared::usersFilter(block.users)) {
        case shared::UsersFilter::all:
            return {true, {}};
        case shared::UsersFilter::custom:
            return {false, std::move(listed)};
        case shared::UsersFilter::allCustom:
            return {true, std::move(listed)};
        case shared::UsersFilter::nobody:
            return {false, {}};
    }
    return {false, {}};
}

bool includes(const Audience& wider, const Audience& narrower) {
    auto within = [](const std::set<std::string>& small, const std::set<std::string>& large) {
        return std::includes(large.begin(), large.end(), small.begin(), small.end());
    };
    if (narrower.allBut) return wider.allBut && within(wider.names, narrower.names);
    if (wider.allBut) {
        return std::none_of(narrower.names.begin(), narrower.names.end(),
                            [&](const std::string& n) { return wider.names.contains(n); });
    }
    return within(narrower.names, wider.names);
}

// ---------------------------------------------------------------- the lock

Verdict lockVerdict(const std::string& name, const shared::Block& before, const shared::Block& after, Date now) {
    const std::string refused = lockedBlock(name);
    const shared::LockKind kind = shared::lockKind(before.lock);
    const shared::LockKind newKind = shared::lockKind(after.lock);

    // The timed ends in force. The end of either clears `lock` and `timer` alike.
    std::optional<Date> inForce;
    auto timer = timedEnd(before.timer);
    if (timer && *timer > now) inForce = timer;
    if (kind == shared::LockKind::timed) {
        if (auto end = timedEnd(before.lock); end && *end > now && (!inForce || *end > *inForce)) inForce = end;
    }
    // A new end must lie ahead and not before one in force.
    auto endAcceptable = [&](std::optional<Date> end) { return end && *end > now && (!inForce || *end >= *inForce); };

    if (after.timer != before.timer) {
        auto end = timedEnd(after.timer);
        if (timer && *timer > now) {
            if (!end || *end < *timer) return refused + "its lock can't end sooner.";
        } else if (end) {
            if (!endAcceptable(end)) return refused + "its lock can't end sooner.";
            // A lock that holds until something else than time would end with it.
            if (kind != shared::LockKind::none && kind != shared::LockKind::timed)
                return refused + "its lock can't be given an end.";
        }
    }

    if (kind == shared::LockKind::none && newKind != shared::LockKind::none) {
        // A lock where there was none, as long as its end takes nothing away.
        if (newKind == shared::LockKind::timed && !endAcceptable(timedEnd(after.lock))) {
            return refused + "its lock can't end sooner.";
        }
        if (newKind == shared::LockKind::restart && inForce) return refused + "its lock can't be changed.";
        if (newKind == shared::LockKind::delay) {
            auto record = shared::readDelayLock(after.lock);
            if (record && record->state != shared::DelayLock::State::armed)
                return refused + "its lock can't be changed.";
        }
    } else if (newKind != kind) {
        return refused + "its lock can't be changed.";
    } else if (after.lock != before.lock) {
        switch (kind) {
            case shared::LockKind::schedule:
                if (shared::scheduleLockLeadMinutes(after.lock) < shared::scheduleLockLeadMinutes(before.lock)) {
                    return refused + "its lock can't start later.";
                }
                break;
            case shared::LockKind::delay: {
                auto old = shared::readDelayLock(before.lock);
                auto record = shared::readDelayLock(after.lock);
                if (!old || !record) return refused + "its lock can't be changed.";
                if (shared::delayLockCountdownSeconds(after.lock) < shared::delayLockCountdownSeconds(before.lock)) {
                    return refused + "its delay can't be shortened.";
                }
                if (!old->switchOffWhenOver && record->switchOffWhenOver) {
                    return refused + "it can't be set to switch off when its lock ends.";
                }
                // The countdown is started by the engine's own rules, never by a change.
                if (record->state != shared::DelayLock::State::armed &&
                    stateFields(after.lock) != stateFields(before.lock)) {
                    return refused + "its lock can't be changed.";
                }
                break;
            }
            case shared::LockKind::timed: {
                auto old = timedEnd(before.lock);
                auto end = timedEnd(after.lock);
                if (!old || !end || *end < *old || !endAcceptable(end)) return refused + "its lock can't end sooner.";
                break;
            }
            default:
                return refused + "its lock can't be changed.";
        }
    }

    return std::nullopt;
}

// Whether a lock or a break of the block, or of one of its periods, has a random text typed.
bool typesRandomText(const shared::Block& block) {
    auto randomBreak = [](std::string_view breaks) {
        return shared::breakKind(breaks) == shared::BreakKind::randomText;
    };
    return shared::lockKind(block.lock) == shared::LockKind::randomText || randomBreak(block.breaks) ||
           std::any_of(block.schedule.begin(), block.schedule.end(),
                       [&](const shared::Schedule& period) { return randomBreak(period.breaks); });
}

Verdict randomTextVerdict(const std::string& name, const shared::Block& before, const shared::Block& after) {
    if (after.randomTextLength == before.randomTextLength) return std::nullopt;
    // The length counts only where a text of it is typed, before the change or after it.
    if (!typesRandomText(before) && !typesRandomText(after)) return std::nullopt;
    auto length = shared::parseBlockInteger(after.randomTextLength);
    if (!length || *length < shared::blockIntegerOrZero(before.randomTextLength)) {
        return lockedBlock(name) + "its random text can't get shorter.";
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- one locked block

// Entries of `after` that `before` lacks.
std::vector<std::string> addedEntries(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::set<std::string> had(before.begin(), before.end());
    std::vector<std::string> added;
    for (const auto& entry : after) {
        if (!had.contains(entry)) added.push_back(entry);
    }
    return added;
}

bool removesEntries(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    return !addedEntries(after, before).empty();
}

Verdict switchedOffVerdict(const std::string& name, const shared::Block& before, const shared::Block& after,
                           ChangeAuthority authority) {
    if (shared::isExactlyTrue(before.enabled) && !shared::isExactlyTrue(after.enabled) &&
        authority != ChangeAuthority::passwordStop) {
        return lockedBlock(name) + "it can't be switched off.";
    }
    return std::nullopt;
}

Verdict typeVerdict(const std::string& name, const shared::Block& before, const shared::Block& after,
                    ChangeAuthority authority) {
    if (shared::isContinuousType(before.type) && !shared::isContinuousType(after.type)) {
        return lockedBlock(name) + "it can't change from running all the time to running on a schedule.";
    }
    if (!shared::isContinuousType(before.type) && shared::isContinuousType(after.type)) {
        // Running all the time puts the block's own break in force over every period.
        for (const auto& period : before.schedule) {
            if (breakWeakened(period.breaks, after.breaks, authority)) {
                return lockedBlock(name) + "it can only run all the time without a more generous break or time budget.";
            }
        }
    }
    return std::nullopt;
}

Verdict autostartVerdict(const std::string& name, const shared::Block& before, const shared::Block& after, Date now) {
    if (shared::autostartKind(before.autostart) != shared::AutostartKind::dated) return std::nullopt;
    auto pending = shared::readDatedAutostart(*before.autostart);
    if (!pending || !pending->locks || pending->date <= now) return std::nullopt;
    auto dated = shared::autostartKind(after.autostart) == shared::AutostartKind::dated
                     ? shared::readDatedAutostart(*after.autostart)
                     : std::nullopt;
    if (!dated || !dated->locks || dated->date > pending->date) {
        return lockedBlock(name) + "its autostart can't be removed or moved later.";
    }
    return std::nullopt;
}

Verdict switchOffVerdict(const std::string& name, const shared::Block& before, const shared::Block& after) {
    if ((!shared::isExactlyTrue(before.lockUnblock) && shared::isExactlyTrue(after.lockUnblock)) ||
        (!shared::isExactlyTrue(before.restartUnblock) && shared::isExactlyTrue(after.restartUnblock))) {
        return lockedBlock(name) + "it can't be set to switch off when its lock ends.";
    }
    return std::nullopt;
}

// One field of a locked block, by the rule its classification names.
Verdict fieldVerdict(shared::BlockFieldStrictness rule, const std::string& name, const shared::Block& before,
                     const shared::Block& after, Date now, ChangeAuthority authority) {
    const std::string refused = lockedBlock(name);
    using Rule = shared::BlockFieldStrictness;
    switch (rule) {
        case Rule::engineOwned:
            // The page's values are replaced before; an operation's timed end is judged with the lock.
            return std::nullopt;
        case Rule::onIsStricter:
            return switchedOffVerdict(name, before, after, authority);
        case Rule::continuousIsStricter:
            return typeVerdict(name, before, after, authority);
        case Rule::lock:
            return lockVerdict(name, before, after, now);
        case Rule::lockingAutostart:
            return autostartVerdict(name, before, after, now);
        case Rule::falseIsStricter:
            return switchOffVerdict(name, before, after);
        case Rule::breaks:
            if (breakWeakened(before.breaks, after.breaks, authority)) {
                return refused + "its break or time budget can't be added or made more generous.";
            }
            return std::nullopt;
        case Rule::lockPassword:
            if (shared::lockKind(before.lock) == shared::LockKind::password && after.password != before.password)
                return refused + "its password can't change.";
            return std::nullopt;
        case Rule::randomTextLength:
            return randomTextVerdict(name, before, after);
        case Rule::lockWindow:
            if (shared::lockKind(before.lock) == shared::LockKind::window && after.window != before.window)
                return refused + "its time window can't change.";
            return std::nullopt;
        case Rule::accounts:
            if (!includes(audienceOf(after), audienceOf(before))) {
                return refused + "the accounts it applies to can't be narrowed.";
            }
            return std::nullopt;
        case Rule::entriesOnlyAdded:
            if (removesEntries(before.web, after.web)) return refused + "its websites can't be removed.";
            if (removesEntries(before.apps, after.apps)) {
                return refused + "its applications, folders, files and titles can't be removed.";
            }
            return std::nullopt;
        case Rule::entriesOnlyRemoved:
            if (!addedEntries(before.exceptions, after.exceptions).empty()) {
                return refused + "no exception can be added to it.";
            }
            return std::nullopt;
        case Rule::schedulePeriods:
            return scheduleVerdict(name, before, after, authority);
        case Rule::unclassified:
            break;
    }
    // A field no rule was written for stays as it is.
    return before == after ? std::nullopt : Verdict(refused + "it can't be changed.");
}

Verdict lockedBlockVerdict(const std::string& name, const shared::Block& before, const shared::Block& after, Date now,
                           ChangeAuthority authority) {
    // Fields judged together (`users` and `customUsers`) share one rule, judged once.
    std::set<shared::BlockFieldStrictness> judged;
    for (const auto& field : shared::blockFields()) {
        if (!judged.insert(field.strictness).second) continue;
        if (auto refused = fieldVerdict(field.strictness, name, before, after, now, authority)) return refused;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the whole document

constexpr std::string_view kAnyLocked = "A block is locked, so ";

// What one option's change does while a block is locked; nothing when it may be made.
Verdict optionVerdict(const shared::SubSettingsOption& option, const shared::SubSettings& before,
                      const shared::SubSettings& after) {
    auto value = [&](const shared::SubSettings& settings) {
        return std::visit([&](auto member) { return std::optional<std::string>(settings.*member); }, option.member);
    };
    const auto a = value(before);
    const auto b = value(after);
    if (a == b) return std::nullopt;
    const std::string refused(kAnyLocked);
    using Rule = shared::OptionStrictness;
    switch (option.strictness) {
        case Rule::free:
            return std::nullopt;
        case Rule::onIsStricter:
            if (shared::isExactlyTrue(a) && !shared::isExactlyTrue(b))
                return refused + "the strict options can't be relaxed.";
            return std::nullopt;
        case Rule::statisticsOn:
            if (shared::isExactlyTrue(a) && !shared::isExactlyTrue(b))
                return refused + "statistics can't be switched off.";
            return std::nullopt;
        case Rule::notFalseIsStricter:
            // While it is anything but "false", the pause a browser asks for is refused.
            if (shared::isNotFalse(a) && !shared::isNotFalse(b)) return refused + "pausing can't be allowed.";
            return std::nullopt;
        case Rule::exitIsStricter:
            // Every mode but "minimize" ends a blocked program.
            if (a != shared::kMinimizeMode && b == shared::kMinimizeMode) {
                return refused + "the strict options can't be relaxed.";
            }
            return std::nullopt;
        case Rule::shorterIsStricter:
            if (shared::extensionGracePeriod(b.value_or("")) > shared::extensionGracePeriod(a.value_or(""))) {
                return refused + "browsers can't be given longer without the extension.";
            }
            return std::nullopt;
        case Rule::fixed:
            return refused + "the settings password and what it protects can't change.";
        case Rule::unclassified:
            break;
    }
    return refused + "the strict options can't be relaxed.";
}

Verdict documentVerdict(const shared::Settings& before, const shared::Settings& after, ChangeAuthority authority) {
    if (authority != ChangeAuthority::pause && after.additional.paused != before.additional.paused &&
        after.additional.paused != shared::kNotPaused) {
        return std::string(kAnyLocked) + "blocking can't be paused.";
    }
    for (const auto& option : shared::subSettingsOptions()) {
        if (auto refused = optionVerdict(option, before.settings, after.settings)) return refused;
    }
    return std::nullopt;
}

// Safari's matcher cannot read a rule ending in a backslash, and then lets every address through.
Verdict backslashVerdict(const shared::Settings& before, const shared::Settings& after) {
    static const std::vector<std::string> kNone;
    for (const auto& [name, block] : after.blocks) {
        auto it = before.blocks.find(name);
        const shared::Block* old = it == before.blocks.end() ? nullptr : &it->second;
        for (auto list : {&shared::Block::web, &shared::Block::exceptions}) {
            for (const auto& entry : addedEntries(old ? old->*list : kNone, block.*list)) {
                if (entry.ends_with('\\')) {
                    return quoted(entry) + " can't be added to " + quoted(shared::displayBlockName(name)) +
                           ": an entry can't end in a backslash.";
                }
            }
        }
    }
    return std::nullopt;
}

// The countdown's authority takes one thing: the armed delay lock of a running block, counting
// down from `now` for exactly the delay the lock has. Everything else must stay as it is, so that
// a forged start can neither shorten a countdown nor carry any other change.
Verdict countdownVerdict(const shared::Settings& before, const shared::Settings& after, Date now) {
    static const std::string kOnlyTheCountdown =
        "Only the countdown of a delay lock can be started this way, with the delay the lock has.";
    if (after.settings != before.settings || after.additional != before.additional ||
        after.blocks.size() != before.blocks.size()) {
        return kOnlyTheCountdown;
    }
    for (const auto& [name, block] : after.blocks) {
        auto it = before.blocks.find(name);
        if (it == before.blocks.end()) return kOnlyTheCountdown;
        const shared::Block& old = it->second;
        if (block == old) continue;
        auto record = shared::readDelayLock(old.lock);
        auto started = shared::startedDelayLock(old.lock, now);
        if (!shared::isExactlyTrue(old.enabled) || !record || record->state != shared::DelayLock::State::armed ||
            !started) {
            return kOnlyTheCountdown;
        }
        shared::Block expected = old;
        expected.lock = *started;
        if (block != expected) return kOnlyTheCountdown;
    }
    return std::nullopt;
}

Verdict verdict(const shared::Settings& before, const shared::Settings& after, Date now, ChangeAuthority authority) {
    if (authority == ChangeAuthority::countdown) return countdownVerdict(before, after, now);
    bool anyLocked = false;
    for (const auto& [name, block] : before.blocks) {
        if (!shared::lockHolds(block, now)) continue;
        anyLocked = true;
        auto it = after.blocks.find(name);
        if (it == after.blocks.end()) return lockedBlock(name) + "it can't be deleted or renamed.";
        if (auto refused = lockedBlockVerdict(name, block, it->second, now, authority)) return refused;
    }
    if (anyLocked) {
        if (auto refused = documentVerdict(before, after, authority)) return refused;
    }
    return backslashVerdict(before, after);
}

}  // namespace

GuardDecision lockGuard(const shared::Settings& before, const shared::Settings& after, Date now,
                        ChangeAuthority authority) {
    shared::Settings proposed = after;
    if (authority == ChangeAuthority::page) takeEngineFields(proposed, before);
    if (auto refused = verdict(before, proposed, now, authority)) return {std::nullopt, std::move(*refused)};
    return {std::move(proposed), {}};
}

}  // namespace stillmoor::engine
