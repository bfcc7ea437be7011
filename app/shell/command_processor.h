#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/settings.h"

namespace stillmoor::shell {

class ShellState;

inline constexpr std::string_view kHelpHintReply = "Print available command line arguments using -help\n";
inline constexpr std::string_view kStatusProtectedReply =
    "Error: Permission denied. Status of blocks is password protected.\n";
inline constexpr std::string_view kEditingProtectedReply =
    "Error: Permission denied. Editing blocks is password protected.\n";
inline constexpr std::string_view kInvalidBlockNameReply =
    "Error: Invalid block name. Note that block names are case-sensitive.\n";

// Runs one relayed command (the whole argument list, the client's program path first) and leaves
// its reply, possibly empty, under "commandReturnArgs" of the standard defaults.
void processCommand(ShellState& state, const std::vector<std::string>& arguments);

// The reply of one command, after carrying it out. Runs under the block mutex. Before the settings
// are loaded every command answers the empty reply and does nothing.
std::string runCommand(ShellState& state, const std::vector<std::string>& arguments);

// Whether the settings password protects the area named by `word` ("overview", "newwebs",
// "newblocks", "lock"): always without a password, everything with `passwordStrict` "true", else
// the words of its comma-separated list, compared exactly.
bool isAreaProtected(const SubSettings& settings, std::string_view word);

// The key of `blocks` that a command's block name stands for: the name itself, else the device
// block "Frostlock," followed by it.
std::optional<std::string> resolveBlockKey(const Settings& settings, const std::string& name);

// The text of "-help".
std::string helpText();

}  // namespace stillmoor::shell
