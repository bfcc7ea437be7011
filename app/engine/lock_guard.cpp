#include "app/engine/lock_guard.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "app/engine/lock_guard_rules.h"
#include "shared/block_text.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_break.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/list_change.h"
#include "shared/lock_holds.h"
#include "shared/password_areas.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {

namespace guard_rules {

std::string lockedBlock(const std::string& name) { return shared::quotedBlockName(name) + " is locked, so "; }

namespace {

// ---------------------------------------------------------------- fields the engine keeps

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

// A block the page adds has them as a new block has them, whatever the page sent: an end that has
// passed would end the block as soon as it started, a countdown under way would run on. One added
// running started `now`, as a start stamps it.
void takeNewBlocksEngineFields(shared::Block& page, Date now) {
    const shared::Block fresh = shared::makeDefaultBlock();
    page.startTime = shared::isExactlyTrue(page.enabled) ? shared::dateStampOf(now) : fresh.startTime;
    page.pomodoroTime = fresh.pomodoroTime;
    page.timer = fresh.timer;
    page.lock = shared::resetBreakStateIfTimed(page.lock);
    page.breaks = shared::resetBreakStateIfTimed(page.breaks);
    for (auto& entry : page.schedule) entry.breaks = shared::resetBreakStateIfTimed(entry.breaks);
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

// ---------------------------------------------------------------- one locked block

// Entries of `after` that `before` lacks: none, without a look at them, where both are one list
// that neither side changed; else found by what changed, or with `before` hashed.
std::vector<std::string_view> addedEntries(const shared::TextList& before, const shared::TextList& after) {
    if (auto change = shared::findListChange(before, after)) return std::move(change->added);
    return shared::entriesNotIn(after, before);
}

bool removesEntries(const shared::TextList& before, const shared::TextList& after) {
    if (auto change = shared::findListChange(before, after)) return !change->removed.empty();
    return !shared::entriesNotIn(before, after).empty();
}

// A held block may be switched off where its lock was opened, or where only a locking dated
// autostart holds it: that holds it again once it is off.
Verdict switchedOffVerdict(const std::string& name, const shared::Block& before, const shared::Block& after,
                           const shared::LockReading& reading, shared::Openings proven) {
    if (shared::isExactlyTrue(before.enabled) && !shared::isExactlyTrue(after.enabled) && reading.lock.held &&
        !reading.lock.opens.meets(proven)) {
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
    // Moved sooner, it would come and be spent at once, and free a block it alone holds: a start
    // now, which keeps it, is how the block starts sooner.
    if (!dated || !dated->locks || dated->date != pending->date) {
        return lockedBlock(name) + "its autostart can't be removed or moved.";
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

// A change of a held block, with what held it and what the requester proved.
struct HeldChange {
    const std::string& name;
    const shared::Block& before;
    const shared::Block& after;
    Date now;
    ChangeAuthority authority;
    const shared::LockReading& reading;
    shared::Openings proven;
};

// One field of a locked block, by the rule its classification names.
Verdict fieldVerdict(shared::BlockFieldStrictness rule, const HeldChange& change) {
    const auto& [name, before, after, now, authority, reading, proven] = change;
    const std::string refused = lockedBlock(name);
    using Rule = shared::BlockFieldStrictness;
    switch (rule) {
        case Rule::engineOwned:
            // The page's values are replaced before; an operation's timed end is judged with the lock.
            return std::nullopt;
        case Rule::onIsStricter:
            return switchedOffVerdict(name, before, after, reading, proven);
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

// The lock as a whole, before and after: whoever could not open it before can't open it after, and
// it ends no sooner. A block switched off (as its switch allows) is left to that rule.
Verdict openingVerdict(const HeldChange& change) {
    if (!change.reading.lock.held || !shared::isExactlyTrue(change.after.enabled)) return std::nullopt;
    const shared::LockHold& was = change.reading.lock;
    const shared::LockHold is = shared::readLock(change.name, change.after, change.now).lock;
    const std::string refused = lockedBlock(change.name);
    if (!is.held) return refused + "its lock can't end sooner.";
    if (!is.opens.within(was.opens)) return refused + "its lock can't be given another way to open it.";
    // An end where there was none comes sooner than the opening that alone ended it.
    if (is.until && (!was.until || *is.until < *was.until)) return refused + "its lock can't end sooner.";
    return std::nullopt;
}

Verdict lockedBlockVerdict(const HeldChange& change) {
    // Fields judged together (`users` and `customUsers`) share one rule, judged once.
    std::set<shared::BlockFieldStrictness> judged;
    for (const auto& field : shared::blockFields()) {
        if (!judged.insert(field.strictness).second) continue;
        if (auto refused = fieldVerdict(field.strictness, change)) return refused;
    }
    return openingVerdict(change);
}

// ---------------------------------------------------------------- the whole document

// Safari's matcher cannot read a rule ending in a backslash, and then lets every address through.
Verdict backslashVerdict(const shared::Settings& before, const shared::Settings& after) {
    static const shared::TextList kNone;
    for (const auto& [name, block] : after.blocks) {
        auto it = before.blocks.find(name);
        const shared::Block* old = it == before.blocks.end() ? nullptr : &it->second;
        for (auto list : {&shared::Block::web, &shared::Block::exceptions}) {
            for (const auto& entry : addedEntries(old ? old->*list : kNone, block.*list)) {
                if (entry.ends_with('\\')) {
                    return shared::inCurlyQuotes(entry) + " can't be added to " + shared::quotedBlockName(name) +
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

// ---------------------------------------------------------------- blocks kept under a new name

// The stored block that the block `name` of a change stands for: the one of its name, or the one it
// was renamed from; none for a new block.
const shared::Block* formerBlock(const std::string& name, const shared::Settings& before, const Renames& renames) {
    auto from = renames.find(name);
    auto it = before.blocks.find(from == renames.end() ? name : from->second);
    return it == before.blocks.end() ? nullptr : &it->second;
}

// Each block of the page's document with the fields the engine keeps as stored: a block's own under
// its name or the one it was renamed from, a new block's as it is made at `now`.
void takeEngineFields(shared::Settings& page, const shared::Settings& stored, const Renames& renames, Date now) {
    for (auto& [name, block] : page.blocks) {
        if (const shared::Block* former = formerBlock(name, stored, renames)) {
            takeEngineFields(block, *former);
        } else {
            takeNewBlocksEngineFields(block, now);
        }
    }
    page.additional.updateAvailable = stored.additional.updateAvailable;
    page.additional.users = stored.additional.users;
}

// Whether `block` changes the lock of `former`: its text, or a timed end written in `timer`, whose
// end clears the lock with it. An end already running on the block clears it then all the same, so
// one written no sooner changes nothing.
bool changesLock(const shared::Block& former, const shared::Block& block, Date now) {
    if (block.lock != former.lock) return true;
    const auto end = shared::readTimedEnd(block.timer);
    if (block.timer == former.timer || !end) return false;
    const auto running = shared::readTimedEnd(former.timer);
    const bool runs = shared::isExactlyTrue(former.enabled) && running && *running > now;
    return !runs || *end < *running;
}

// Where the settings password locks new blocks, a block's lock of it is changed only by whoever gives
// the password, whether or not the block runs, and under whatever name.
Verdict settingsPasswordLockVerdict(const shared::Settings& before, const shared::Settings& after, Date now,
                                    shared::Openings proven, const Renames& renames) {
    if (!shared::isAreaProtected(before.settings, shared::kLockArea) || proven.has(shared::Opening::settingsPassword))
        return std::nullopt;
    for (const auto& [name, block] : after.blocks) {
        const shared::Block* former = formerBlock(name, before, renames);
        if (!former || shared::lockKind(former->lock) != shared::LockKind::settingsPassword) continue;
        if (changesLock(*former, block, now)) {
            return shared::quotedBlockName(name) +
                   " is locked with the settings password, so its lock can't be changed without it.";
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- empty passwords

// Whether the lock of `block` opens with an empty password: a password lock without its password,
// or the settings password's while none is set.
bool opensWithEmptyPassword(const shared::Block& block, const shared::SubSettings& settings) {
    switch (shared::lockKind(block.lock)) {
        case shared::LockKind::password:
            return block.password.empty();
        case shared::LockKind::settingsPassword:
            return settings.password.empty();
        default:
            return false;
    }
}

// No lock is set up behind an empty password: nothing would tell whoever set it up that it opens
// for anyone, and the settings password's could not even be typed. A block that stood so already
// keeps its lock, which opens with an empty password, until it is switched on behind it.
Verdict emptyPasswordVerdict(const shared::Settings& before, const shared::Settings& after, const Renames& renames) {
    for (const auto& [name, block] : after.blocks) {
        if (!opensWithEmptyPassword(block, after.settings)) continue;
        const shared::Block* former = formerBlock(name, before, renames);
        const bool stood = former && opensWithEmptyPassword(*former, before.settings);
        const bool switchedOn =
            former && !shared::isExactlyTrue(former->enabled) && shared::isExactlyTrue(block.enabled);
        if (stood && !switchedOn) continue;
        const std::string shown = shared::quotedBlockName(name);
        if (shared::lockKind(block.lock) == shared::LockKind::password)
            return shown + " can't be locked with an empty password.";
        if (!before.settings.password.empty())
            return "The settings password can't be removed while " + shown +
                   " is set to lock with it. Choose another lock first.";
        return shown + " can't be locked with the settings password while none is set.";
    }
    return std::nullopt;
}

Verdict verdict(const shared::Settings& before, const shared::Settings& after, Date now, ChangeAuthority authority,
                shared::Openings proven, const Renames& renames) {
    if (authority == ChangeAuthority::countdown) return countdownVerdict(before, after, now);
    bool anyLocked = false;
    for (const auto& [name, block] : before.blocks) {
        const auto reading = shared::readLock(name, block, now);
        if (!reading.held()) continue;
        anyLocked = true;
        auto it = after.blocks.find(name);
        if (it == after.blocks.end()) return lockedBlock(name) + "it can't be deleted or renamed.";
        if (auto refused = lockedBlockVerdict({name, block, it->second, now, authority, reading, proven}))
            return refused;
    }
    if (anyLocked) {
        if (auto refused = documentVerdict(before, after, authority)) return refused;
    }
    if (auto refused = settingsPasswordLockVerdict(before, after, now, proven, renames)) return refused;
    if (auto refused = emptyPasswordVerdict(before, after, renames)) return refused;
    return backslashVerdict(before, after);
}

// Where the settings password locks new blocks, it locks each website & app block a change adds,
// as the command line's new blocks are locked; a renamed block is no new one.
void lockNewBlocks(shared::Settings& proposed, const shared::Settings& before, const Renames& renames) {
    if (!shared::isAreaProtected(proposed.settings, shared::kLockArea)) return;
    for (auto& [name, block] : proposed.blocks) {
        if (!formerBlock(name, before, renames) && !shared::isDeviceBlockName(name))
            block.lock = shared::kSettingsPasswordLock;
    }
}

}  // namespace
}  // namespace guard_rules

Renames standingRenames(const shared::Settings& before, const shared::Settings& after, const Renames& renamed) {
    auto stands = [&](const std::string& to, const std::string& from) {
        return after.blocks.contains(to) && !before.blocks.contains(to) && before.blocks.contains(from) &&
               !after.blocks.contains(from);
    };
    std::map<std::string, int> claims;
    for (const auto& [to, from] : renamed) {
        if (stands(to, from)) ++claims[from];
    }
    Renames standing;
    for (const auto& [to, from] : renamed) {
        if (stands(to, from) && claims[from] == 1) standing.emplace(to, from);
    }
    return standing;
}

shared::Settings blockAlone(const shared::Settings& document, const std::string& name) {
    shared::Settings alone;
    alone.settings = document.settings;
    alone.additional = document.additional;
    shared::Block& slim = alone.blocks[name] = document.blocks.at(name);
    slim.web.clear();
    slim.exceptions.clear();
    slim.apps.clear();
    return alone;
}

GuardDecision lockGuard(const shared::Settings& before, const shared::Settings& after, Date now,
                        ChangeAuthority authority, shared::Openings proven, const Renames& renamed) {
    shared::Settings proposed = after;
    const Renames renames = standingRenames(before, proposed, renamed);
    if (authority == ChangeAuthority::page) guard_rules::takeEngineFields(proposed, before, renames, now);
    guard_rules::lockNewBlocks(proposed, before, renames);
    if (auto refused = guard_rules::verdict(before, proposed, now, authority, proven, renames))
        return {std::nullopt, std::move(*refused)};
    return {std::move(proposed), {}};
}

}  // namespace stillmoor::engine
