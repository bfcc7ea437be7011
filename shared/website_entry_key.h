#pragma once

#include <span>
#include <string>
#include <string_view>

// When two entries of a block's website or exception list are one entry.
namespace stillmoor::shared {

// `entry` with its scheme and host lower-cased and the rest (from the first "/" after them) as
// written: hosts have no letter case, as the blocking compares them, while a path may.
std::string websiteEntryKey(std::string_view entry);

// `list` holds an entry that is `entry` by websiteEntryKey (and canonical equivalence).
bool holdsSameWebsiteEntry(std::span<const std::string> list, std::string_view entry);

}  // namespace stillmoor::shared
