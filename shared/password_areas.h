#pragma once

#include <string_view>

#include "shared/settings.h"

// What the settings password guards: the command line, the status menu and the settings page
// ask the same question.
namespace stillmoor::shared {

// Not a permission: where it is protected, the settings password locks every new website & app
// block.
inline constexpr std::string_view kLockArea = "lock";

// Whether the settings password protects the area named by `word` ("overview", "newwebs",
// "newblocks", "stats", "lock"): never without a password, everything with `passwordStrict`
// "true", else the words of its comma-separated list, compared exactly.
bool isAreaProtected(const SubSettings& settings, std::string_view word);

}  // namespace stillmoor::shared
