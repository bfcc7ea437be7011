#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::shell {

class ShellState;

// The maker's version page, below the site's address.
inline constexpr std::string_view kVersionPagePath = "/version/mac/";
// Past this the page counts as unanswered.
inline constexpr std::chrono::seconds kUpdateCheckTimeout{5};

// Whether the version page's body names a release newer than this one: valid UTF-8 that, trimmed
// of white space, reads whole as a number in the C locale greater than kVersionNumber.
bool replyNamesNewerRelease(std::string_view body);

// Marks no update as available and asks the version page in the background; returns at once.
void checkForUpdate(ShellState& state);

// The version page's answer: for a newer release, marks the update as available in the settings
// held in memory (the next save stores it) and tells the settings page, both on the main queue.
// Anything else changes nothing.
void handleUpdateReply(agent::AgentState& state, const std::optional<std::string>& data);

}  // namespace stillmoor::shell
