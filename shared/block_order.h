#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/settings.h"

// The one order in which blocks are shown: the settings page's list, the status item's tool tip and
// the blocks of its menu.
namespace stillmoor::shared {

// The words of `blocksOrder`, as the settings page offers them.
inline constexpr std::string_view kBlocksByName = "az";
inline constexpr std::string_view kBlocksByNameBackwards = "za";
inline constexpr std::string_view kRunningBlocksFirst = "running";

// The names of `blocks` in the order `blocksOrder` chooses. By name ("az", also when it is absent
// or a word this build does not know): the shown name (displayBlockName) in canonical composition,
// code point by code point, so that the page in any browser and language and the agent agree: upper
// case before lower case, accented letters after "z", digits one by one, a name before the longer
// ones it begins. Names shown alike go by their stored names. "za" is that order backwards;
// "running" puts the blocks whose `enabled` is "true" first, each part by name.
std::vector<std::string> blockNames(const std::map<std::string, Block>& blocks,
                                    const std::optional<std::string>& blocksOrder);

}  // namespace stillmoor::shared
