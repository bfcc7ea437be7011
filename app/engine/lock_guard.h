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
    // state of a delay lock and of every break) are taken from the stored document, never from it.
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

// The document to store, or why the change is refused.
struct GuardDecision {
    std::optional<shared::Settings> document;  // absent when refused
    std::string refusal;                       // one sentence for the user; empty when taken
};

// Decides `after`, the document proposed in place of `before` (the one in force), at `now`, for a
// requester who has `proven` what opens some locks (a block's password, the settings password, the
// random text shown). For a block held in `before` (`readLock`) it judges each field by the rule its
// classification names (`shared::blockFields()`), and refuses what would weaken the block:
// switching it off (unless what opens its lock was proven, or only a locking dated autostart holds
// it); a lock that would open another way than before or end sooner; making it scheduled; another kind of lock, an
// earlier timed end, a shorter delay or lead time, a started countdown; a new password or time window; a shorter random
// text where one is typed; switching it off when its lock ends; a locking dated autostart moved later or removed; a
// break or budget where there was none, of another kind or more generous; fewer accounts; a website or an application
// entry removed; an exception added; a schedule period removed, a new one with a break over its periods, or its periods
// reordered; deleting or renaming it. While any block counts as locked it also refuses a pause, and every option moved
// toward its laxer value as `shared::subSettingsOptions()` classifies it. For every block it
// refuses a new website or exception entry that ends in a backslash. Where the settings password
// locks new blocks (`passwordStrict` "lock"), every website & app block added gets its lock, and a
// block's lock of the settings password changes only with it proven; a block the change `renamed`
// (a new name taken from a block that is gone) is no new block and keeps its lock. No lock is set up
// that an empty password opens: a password lock without its password, or the settings password's
// while none is set, is refused where a block gets it or is switched on behind it, and so is taking
// the settings password away while a block is locked with it; one that stood so before stays as it
// is. With the countdown's authority only the start of a countdown passes, judged alone.
GuardDecision lockGuard(const shared::Settings& before, const shared::Settings& after, Date now,
                        ChangeAuthority authority, shared::Openings proven = {}, const Renames& renamed = {});

}  // namespace stillmoor::engine
