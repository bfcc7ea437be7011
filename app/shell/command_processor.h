#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/password_areas.h"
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
inline constexpr std::string_view kSettingsNotLoadedReply =
    "Error: Your settings could not be loaded, so nothing was done. Loading them is tried again every second; the "
    "agent's console says why.\n";
inline constexpr std::string_view kNotStoredReply =
    "Error: The change was made but is not saved yet. It is kept and saved as soon as the settings file takes it, "
    "and lost if the agent ends first; browsers may not see it until then.\n";

// The reply of one relayed command (the whole argument list, the client's program path first),
// possibly empty, after carrying it out. Without a settings document every command answers
// kSettingsNotLoadedReply and does nothing; a command whose change could not be stored answers
// kNotStoredReply. A command that only reads (commandOnlyReads) is answered from a copy of the
// settings in force, on any thread; any other runs on the main queue, as runChanges runs one.
std::string runCommand(ShellState& state, const std::vector<std::string>& arguments);

// The replies of the relayed changes `commands`, in their order, after carrying them out on the
// main queue under the block mutex throughout: each runs against the document as the ones before it
// left it, judged by the settings password and the locks as they then stand, and a refusal refuses
// that change alone. Their stores wait: the changes made are stored once, after the last, then the
// engine runs once and the page is refreshed once, and only then are the replies chosen; when that
// store fails each change made answers kNotStoredReply (and stays in force, for the next save).
std::vector<std::string> runChanges(ShellState& state, std::span<const std::vector<std::string>> commands);

// Whether the command only reads the settings, changes nothing and shows nothing: "-status",
// "-list-blocks", "-help", and an option the agent does not know or none.
bool commandOnlyReads(const std::vector<std::string>& arguments);

// Whether the command is a change that may share its store with the changes given beside it (see
// runChanges): all but those that only read and "-open-blocker", which shows the window and
// stores nothing. None of them needs the engine to run between it and the next: each is judged by
// the document and the clock alone, as the engine would leave the document at that moment.
bool commandJoinsGroup(const std::vector<std::string>& arguments);

// The key of `blocks` that a command's block name stands for: the name itself, else the device
// block "Frostlock," followed by it.
std::optional<std::string> resolveBlockKey(const shared::Settings& settings, const std::string& name);

// The text of "-help".
std::string helpText();

}  // namespace stillmoor::shell
