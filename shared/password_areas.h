#pragma once

#include <string_view>

#include "shared/settings.h"

// What the settings password guards: the command line, the status menu and the settings page
// ask the same question.
namespace stillmoor::shared {

// Not a permission: where it is protected, the settings password locks every new website & app
// block.
inline constexpr std::string_view kLockArea = "lock";

// The areas that requests fall in: changing blocks (and stopping them), starting blocks, the
// statistics, and the options with the page's own display settings.
inline constexpr std::string_view kEditingArea = "newwebs";
inline constexpr std::string_view kStartingArea = "newblocks";
inline constexpr std::string_view kStatisticsArea = "stats";
inline constexpr std::string_view kPreferencesArea = "settings";

// Whether the settings password protects the area named by `word` ("overview", "newwebs",
// "newblocks", "stats", "lock"): never without a password, everything with `passwordStrict`
// "true", else the words of its comma-separated list, compared exactly.
bool isAreaProtected(const SubSettings& settings, std::string_view word);

}  // namespace stillmoor::shared
