#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/date.h"
#include "shared/lock_holds.h"
#include "shared/settings.h"

// The one guard every replacement of the document passes, below the page and the command line: a
// running, locked block may be made stronger, never weaker, except by the few requests allowed to.
namespace stillmoor::engine {

// Who asks for a change, and so which weakenings of a locked block it may make.
enum class ChangeAuthority {
    // The settings page. The fields the engine keeps (`startTime`, `pomodoroTime`, `timer`, the
    // state of a delay lock and of every break) are taken from the stored document, never from it:
    // a block's own, under its name or the one it was renamed from; a block it adds has them as a
    // new block has them, started at the change's now where it runs.
    page,
    // A start, lock or edit asked for on the command line or in the status menu.
    operation,
    // The break commands: may start and end random-text and delay breaks.
    breaks,
    // "-pause": may pause every block.
    pause,
    // Starting the countdown of a delay lock: may start the armed countdown of a running block,
    // ending exactly its lock's own delay from now, and change nothing else at all.
    countdown,
};

// The blocks a change renames: the new name and the old.
using Renames = std::map<std::string, std::string, std::less<>>;

// The renames of `renamed` that stand between `before` and `after`: a new name taken from a block of
// `before` that `after` no longer has, each old name taken once (a second claim on it would make a
// new block pass for the old one).
Renames standingRenames(const shared::Settings& before, const shared::Settings& after, const Renames& renamed);

// The document `document` with only the block `name` (which it holds), without the block's lists:
// what the guard is asked of a change to that block that touches no other block and no list. A
// block of thousands of entries is asked as fast as any.
shared::Settings blockAlone(const shared::Settings& document, const std::string& name);

// The document to store, or why the change is refused.
struct GuardDecision {
    std::optional<shared::Settings> document;  // absent when refused
    std::string refusal;                       // one sentence for the user; empty when taken
};

// Decides `after`, the document proposed in place of `before` (the one in force), at `now`, for a
// requester who has `proven` what opens some locks (a block's password, the settings password, the
// random text shown); a block the change `renamed` is no new block and keeps its lock. The rules
// are kept where they are decided, not listed here: which rule judges each field and option is in
// the tables of shared/settings.cpp (`shared::blockFields()`, `shared::subSettingsOptions()`), as the
// page and the merge read the same classification; the rule families are in lock_guard_rules.h.
GuardDecision lockGuard(const shared::Settings& before, const shared::Settings& after, Date now,
                        ChangeAuthority authority, shared::Openings proven = {}, const Renames& renamed = {});

}  // namespace stillmoor::engine
