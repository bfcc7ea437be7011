#pragma once

#include <string_view>

#include "shared/settings.h"

// The strictness rules by name, as the settings page reads the classification: each name is the
// enumerator's own, so that the page and the tables cannot drift apart.
namespace stillmoor::shared {

std::string_view optionStrictnessName(OptionStrictness strictness);
std::string_view blockFieldStrictnessName(BlockFieldStrictness strictness);

}  // namespace stillmoor::shared
