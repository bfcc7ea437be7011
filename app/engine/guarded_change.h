#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/lock_guard.h"
#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"
#include "app/storage/settings_store.h"
#include "shared/settings.h"

// Changes of the document made under the lock guard: each is made to a copy, judged against the
// document in force, and kept only when the guard lets it pass, all under the document's lock so
// that nothing changed meanwhile is lost. The caller saves and runs the engine afterwards.
namespace stillmoor::engine {

struct [[nodiscard]] GuardedChange {
    enum class Effect { changed, unchanged, refused };
    Effect effect = Effect::unchanged;
    std::string refusal;  // why, when refused

    bool changed() const { return effect == Effect::changed; }
    bool refused() const { return effect == Effect::refused; }
};

// `change` edits the copy and answers whether it changed anything; unchanged while no document is
// loaded. The guard judges at `now`, or at the clock's now, with what the requester has `proven`.
GuardedChange changeUnderGuard(const OperationContext& context, ChangeAuthority authority, Date now,
                               const std::function<bool(shared::Settings&)>& change, shared::Openings proven = {});
GuardedChange changeUnderGuard(const OperationContext& context, ChangeAuthority authority,
                               const std::function<bool(shared::Settings&)>& change, shared::Openings proven = {});
// The same for the block named `name` (exact key); unchanged when there is no such block.
GuardedChange changeBlockUnderGuard(const OperationContext& context, ChangeAuthority authority, const std::string& name,
                                    const std::function<bool(shared::Block&)>& change, shared::Openings proven = {});

// Passwords a page's save sets. The page never holds the stored ones: its documents carry every
// password empty, and a new one comes apart from them.
struct NewPasswords {
    std::optional<std::string> settings;                     // the settings password; empty removes it
    std::map<std::string, std::string, std::less<>> blocks;  // a block's new password, by its name
    // A block the save renames keeps its password and its lock: the new name and the old.
    Renames renamed;
};

// The page's document: its passwords are the stored ones (a renamed block's those of its old name,
// where the rename stands in the document stored), with `passwords` set over them. With `base` (the
// document the page's edits started from) its changes are merged into the document in force, so
// changes made meanwhile elsewhere stay, and a clash over a block that a save of a page renamed
// meanwhile names the block's new name (`OperationContext::pageRenames`, which each save's renames
// are added to); without it the page's document stands for the whole. Either
// way it passes the lock guard with the page's authority and what the page has `proven`, and the
// page may neither add a block whose name is blank, holds control characters or is a device block's
// (a device block it renames keeps such a name), nor take away (delete or rename) a running block,
// nor make the document larger than the agent stores (shared::kLargestSettingsDocument); then it is
// stored and the engine runs once. Refused while no document is loaded.
OperationOutcome storeFromPage(const OperationContext& context, const std::optional<shared::Settings>& base,
                               const shared::Settings& edited, const NewPasswords& passwords = {},
                               shared::Openings proven = {});

}  // namespace stillmoor::engine
