#pragma once

#include <cstdint>

// The most bytes read of each kind of file that someone else may write; a larger file counts as
// unreadable. Each is far above what its kind holds in use.
namespace stillmoor::platform::read_limits {

inline constexpr std::uint64_t kMebibyte = 1024 * 1024;

// A suite of user defaults: command lines and their replies, the block lists and counts shared
// with the Safari extension. The app-group suite holds the largest block list the agent publishes
// (96 MiB) beside the most counts the extension hands over (8 MiB), each held below this where it
// is defined (shared/block_list_info.h).
inline constexpr std::uint64_t kUserDefaults = 105 * kMebibyte;
// A property list: an application's Info.plist, a policy, Safari's and Orion's extension lists,
// Finder's saved windows.
inline constexpr std::uint64_t kPropertyList = 8 * kMebibyte;
// A browser's profile file: Chromium's "Local State", "Preferences" and "Secure Preferences",
// Gecko's "profiles.ini", "prefs.js", "extensions.json" and permission stores; Firefox's policies.
inline constexpr std::uint64_t kBrowserFile = 16 * kMebibyte;
// A file of the process table: a command line with its environment is at most 6 MiB.
inline constexpr std::uint64_t kProcessFile = 8 * kMebibyte;
// A list the user imports into the settings, and a file of blocks.
inline constexpr std::uint64_t kImportedList = 16 * kMebibyte;
// A message of the settings page: the page host refuses a longer body. A save carries what it
// changes, and one import at its limit is the largest change the page makes: its lines as JSON
// texts, each byte at most two once escaped (the page leaves out lines holding control characters)
// and each line three more (quotes and comma), so at most two and a half times the file; the rest
// of the message (what changed elsewhere, passwords, names) well within a mebibyte.
inline constexpr std::uint64_t kPageMessage = kImportedList * 5 / 2 + kMebibyte;
// A value or row of "data-app.db", the settings row above all: just above the largest row the agent
// stores (shared::kLargestStoredSettingsValue, held below it where it is defined).
inline constexpr std::uint64_t kSettingsRow = 65 * kMebibyte;
// A value or row of a statistics file: a minute's seconds of one website or application.
inline constexpr std::uint64_t kStatisticsRow = 1 * kMebibyte;

}  // namespace stillmoor::platform::read_limits
