#pragma once

#include <string_view>

#include "shared/settings.h"

// The strictness rules and the ways a block's fields merge by name, as the settings page reads
// them: each name is the enumerator's own, so that the page and the tables cannot drift apart.
namespace stillmoor::shared {

std::string_view optionStrictnessName(OptionStrictness strictness);
std::string_view blockFieldStrictnessName(BlockFieldStrictness strictness);
std::string_view blockFieldMergeName(BlockFieldMerge merge);

}  // namespace stillmoor::shared
