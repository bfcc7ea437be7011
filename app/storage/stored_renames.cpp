/*
 * Keeps block renames oldest first in a deque under one mutex, with bytes_ tracking their names'
 * total size; stored drops, appends and trims them, and renamedTo follows them newest first.
 */
#include "app/storage/stored_renames.h"

#include <algorithm>

namespace stillmoor::storage {

void StoredRenames::stored(const shared::Settings& before, const shared::Settings& after,
                           const std::map<std::string, std::string, std::less<>>& standing) {
    platform::MutexLock lock(mutex_);
    const auto held = [&](const Rename& rename) {
        return before.blocks.contains(rename.from) || after.blocks.contains(rename.from);
    };
    for (const auto& rename : renames_) {
        // Subtracted before erase_if removes these same entries, so bytes_ stays the sum of what
        // is kept.
        if (held(rename)) bytes_ -= rename.from.size() + rename.to.size();
    }
    std::erase_if(renames_, held);
    for (const auto& [to, from] : standing) {
        // standing maps new name to old, so each pair is stored reversed.
        renames_.push_back({from, to});
        bytes_ += from.size() + to.size();
    }
    while (!renames_.empty() && (renames_.size() > kMostRenames || bytes_ > kMostBytes)) {
        bytes_ -= renames_.front().from.size() + renames_.front().to.size();
        renames_.pop_front();
    }
}

std::optional<std::string> StoredRenames::renamedTo(std::string_view name, const shared::Settings& current) const {
    platform::MutexLock lock(mutex_);
    std::string at(name);
    // Each step takes a rename kept: a circle of them ends with the last.
    for (std::size_t steps = 0; steps < renames_.size() && !current.blocks.contains(at); ++steps) {
        // Searched from the back: the newest rename from a name wins.
        auto next = std::find_if(renames_.rbegin(), renames_.rend(), [&](const Rename& r) { return r.from == at; });
        if (next == renames_.rend()) return std::nullopt;
        at = next->to;
    }
    // A chain that returns to name, or stops at a name current lacks, gives none.
    if (at == name || !current.blocks.contains(at)) return std::nullopt;
    return at;
}

}  // namespace stillmoor::storage
