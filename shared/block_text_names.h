#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/settings.h"

// Names and small words of a block: device-block names, the block type, the users filter and the
// prefixes of block-list entries.
namespace stillmoor::shared {

// The device block is the block named "Frostlock" and every block whose name begins "Frostlock,".
inline constexpr std::string_view kDeviceBlockName = "Frostlock";
inline constexpr std::string_view kDeviceBlockPrefix = "Frostlock,";

bool isDeviceBlockName(std::string_view name);

// The name shown to the user: without a leading "Frostlock,"; any other name unchanged.
std::string_view displayBlockName(std::string_view name);
// `text` in curly quotes, as messages to the user quote a name, an entry or an option.
std::string inCurlyQuotes(std::string_view text);
// The shown name in curly quotes, as messages to the user name a block.
std::string quotedBlockName(std::string_view name);

// A name that shows nothing: only white space (Unicode White_Space, the no-break and ideographic
// spaces included) and characters that are not drawn (Default_Ignorable_Code_Point: zero-width
// spaces and joiners, the byte order mark). The settings page holds names to the same rule.
bool isBlankName(std::string_view name);

// Why a new block can't take a name.
enum class NameProblem {
    none,
    blank,              // isBlankName
    controlCharacters,  // a terminal or a list would act on them instead of showing them
    reserved,           // "Frostlock" or "Frostlock," and more: a device block's name
    devicePrefix,       // a device block's shown name beginning "Frostlock,": stored under the prefix twice
};
// What the user is told of a reserved name, wherever it is refused.
inline constexpr std::string_view kReservedNamesReason =
    "The name \u201cFrostlock\u201d and names beginning \u201cFrostlock,\u201d are kept for device blocks.";
// What the user is told of a device block's shown name that begins with the prefix, wherever it is
// refused.
inline constexpr std::string_view kDevicePrefixReason = "A device block's name can't begin \u201cFrostlock,\u201d.";
// For a website & app block, stored under the name itself.
NameProblem newBlockNameProblem(std::string_view name);
// For a device block, stored under "Frostlock," and the name. "Frostlock" alone is taken; a name
// beginning "Frostlock," is not: stored under the prefix twice, it would show as another device
// block's stored name, which the command line finds first.
NameProblem newDeviceBlockNameProblem(std::string_view name);

// What the user is told of a name another block shows, wherever it is refused.
inline constexpr std::string_view kUsedNameReason = "This block name is already used.";
// Whether a block of `blocks` other than the one stored under `self` stands in the way of a new
// block stored under `key`: it goes by the new block's shown name (stored under it, or as a device
// block under "Frostlock," and it), or it is the block the new one's stored name reaches now (a
// device block under "Frostlock," and that name). The tray, the notices, "-start" and the page find
// a block by the name it shows, and the command line by its stored name first, so no new block may
// take a name by which another is found. The settings page holds names to the same rule.
bool isNameUsed(const std::map<std::string, Block>& blocks, std::string_view key,
                std::optional<std::string_view> self = std::nullopt);

// Block `type`: "continuous" blocks whenever it runs; any other text (written "scheduled") follows
// the block's schedule entries.
inline constexpr std::string_view kContinuousType = "continuous";
inline constexpr std::string_view kScheduledType = "scheduled";
bool isContinuousType(std::string_view type);

// Users filter, the block's `users` with its `customUsers`.
enum class UsersFilter {
    all,        // "all": every account
    custom,     // "custom": only the accounts listed
    allCustom,  // "allcustom": every account but those listed
    nobody,     // any other text (the block still counts as running)
};
UsersFilter usersFilter(std::string_view users);

// Whether the block applies to the account `loginName`; names are compared exactly.
bool blockAppliesToUser(std::string_view users, std::span<const std::string> customUsers, std::string_view loginName);

// An entry of a block's application list, told by its prefix.
struct BlockListEntry {
    enum class Kind {
        app,        // "app:" file name, ":" and bundle identifier in lower case
        folder,     // "folder:" a folder path
        file,       // "file:" a program file name
        title,      // "title:" a window or page title
        frostlock,  // "frostlock:" "lock", "logoff" or "shutdown"
        other,      // no known prefix
    };
    Kind kind = Kind::other;
    std::string_view rest;  // the entry without its prefix (the whole entry for `other`)
};
BlockListEntry readBlockListEntry(std::string_view entry);

}  // namespace stillmoor::shared
