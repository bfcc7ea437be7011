#pragma once

#include <string_view>

#include "shared/settings.h"

// What the settings password guards: the command line, the status menu and the settings page
// ask the same question.
namespace stillmoor::shared {

// Whether the settings password protects the area named by `word` ("overview", "newwebs",
// "newblocks", "stats", "lock"): never without a password, everything with `passwordStrict`
// "true", else the words of its comma-separated list, compared exactly.
bool isAreaProtected(const SubSettings& settings, std::string_view word);

}  // namespace stillmoor::shared
