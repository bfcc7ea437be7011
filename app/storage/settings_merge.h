#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "shared/settings.h"

namespace stillmoor::storage {

// The document with one writer's changes, or why they clash with changes made meanwhile.
struct MergeOutcome {
    std::optional<shared::Settings> merged;  // absent on a clash
    std::string conflict;                    // one sentence for the user; empty when merged
};

// The changes a writer made from `base` (the document its edits started from) to `edited`, made
// to `stored` (the document as it is now), so that what others changed meanwhile (the command
// line, the menu, the engine, another page) stays. Each field of a block merges as the codec's
// field table says (`shared::blockFields()`). List fields (websites, exceptions, applications,
// custom users) merge as sets: entries added on either side stay, entries removed on either side
// go. A list the writer left as it was is the stored one, shared; a merged list that holds just the
// writer's entries is the writer's own list, and one that holds just the stored entries the stored
// one, so that it compares with either at once. A schedule merges by its periods (times and break
// setting). Any other field takes the writer's value where the writer changed it, else the stored
// one; changed on both sides to different values, it is a clash. Blocks added, deleted or left
// alone merge the same way. The fields the engine keeps (`startTime`, `pomodoroTime`, `timer`, the
// running state in a lock or a break, the accounts and the update flag of the additional state)
// always come from `stored`. `renames` says which blocks were renamed, so that a clash over one is
// told as a rename.
struct MergeRenames {
    // The blocks the writer took away by renaming them.
    std::set<std::string, std::less<>> byWriter;
    // The blocks of `base` that `stored` holds under another name since: their names there.
    std::map<std::string, std::string, std::less<>> elsewhere;
};
// A block the writer renamed that `stored` no longer holds clashes too: the writer's rename would
// bring it back as a new block beside the one renamed elsewhere, or one deleted.
MergeOutcome mergeSettings(const shared::Settings& base, const shared::Settings& edited, const shared::Settings& stored,
                           const MergeRenames& renames = {});

}  // namespace stillmoor::storage
