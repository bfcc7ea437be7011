#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/text_list.h"

// What a change of a list of texts did, taken as sets, the way the merge and the guard read lists.
// A block's list may hold a million websites while a save adds or removes one, so the change is
// found by walking the two lists side by side, and only its few entries are hashed.
namespace stillmoor::shared {

// Views into the two lists compared: valid while both stay as they are.
struct ListChange {
    // The entries of `before` that `after` lacks, in `before`'s order, each copy of one listed twice.
    std::vector<std::string_view> removed;
    // The entries of `after` that `before` lacks, in `after`'s order, each copy of one listed twice.
    std::vector<std::string_view> added;
};

// The change that makes `after` of `before`, found cheaply where `after` was made from `before` as
// the page and the merge make lists: entries removed, and entries added at the end. The lists are
// walked side by side once and each entry that did not match there is looked up in the other list,
// which hashes none but the unmatched entries. Where many entries do not match (a list reordered,
// an entry added in the middle, a list replaced), nothing: the caller takes the general way. What
// it gives is exactly what the general way gives. Lists shared (`sharesWith`) have no change.
std::optional<ListChange> findListChange(const std::vector<std::string>& before, const std::vector<std::string>& after);
std::optional<ListChange> findListChange(const TextList& before, const TextList& after);

// The places in `list` of each copy of `entries`, a few, ascending: `list` is looked through once,
// and only its entries of the length of one of them are hashed.
std::vector<std::size_t> placesOf(const std::vector<std::string_view>& entries, const std::vector<std::string>& list);

// The general way: the entries of `list` that `other` lacks, in order, each copy; `other` is
// hashed once.
std::vector<std::string_view> entriesNotIn(const std::vector<std::string>& list, const std::vector<std::string>& other);

// The change that makes `after` of `before`: found cheaply where it can be, else each list hashed once.
ListChange listChange(const std::vector<std::string>& before, const std::vector<std::string>& after);
ListChange listChange(const TextList& before, const TextList& after);

}  // namespace stillmoor::shared
