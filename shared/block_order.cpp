/*
 * Sorts the names of a block map for display: by shown name, code point by code point, with ties
 * broken by stored name. The result is then reversed or split by enabled state according to the
 * order word.
 */
#include "shared/block_order.h"

#include <algorithm>

#include "shared/block_text_names.h"
#include "shared/text_helpers.h"
#include "shared/text_switches.h"

namespace stillmoor::shared {
namespace {

// A strict weak order for std::sort. The shown names decide unless neither precedes the other, as
// when two stored names display alike; then the stored bytes decide, so two distinct map keys
// never tie.
bool shownBefore(const std::string& a, const std::string& b) {
    const auto shownA = displayBlockName(a);
    const auto shownB = displayBlockName(b);
    if (precedesByCodePoints(shownA, shownB)) return true;
    if (precedesByCodePoints(shownB, shownA)) return false;
    // Bytes of UTF-8 compare as its code points do.
    return a < b;
}

}  // namespace

std::vector<std::string> blockNames(const std::map<std::string, Block>& blocks,
                                    const std::optional<std::string>& blocksOrder) {
    std::vector<std::string> names;
    names.reserve(blocks.size());
    for (const auto& entry : blocks) names.push_back(entry.first);
    std::sort(names.begin(), names.end(), shownBefore);
    const std::string_view order = blocksOrder ? std::string_view(*blocksOrder) : kBlocksByName;
    if (order == kBlocksByNameBackwards) {
        std::reverse(names.begin(), names.end());
    } else if (order == kRunningBlocksFirst) {
        // The partition is stable, so each part keeps the order just sorted; blocks.at cannot
        // throw because every name was taken from the map's own keys.
        std::stable_partition(names.begin(), names.end(),
                              [&](const std::string& name) { return isExactlyTrue(blocks.at(name).enabled); });
    }
    return names;
}

}  // namespace stillmoor::shared
