#pragma once

#include <span>
#include <string>
#include <string_view>

// Names and small words of a block: device-block names, the block type, the users filter and the
// prefixes of block-list entries.
namespace stillmoor::shared {

// The device block is the block named "Frostlock" and every block whose name begins "Frostlock,".
inline constexpr std::string_view kDeviceBlockName = "Frostlock";
inline constexpr std::string_view kDeviceBlockPrefix = "Frostlock,";

bool isDeviceBlockName(std::string_view name);

// The name shown to the user: without a leading "Frostlock,"; any other name unchanged.
std::string_view displayBlockName(std::string_view name);
// The shown name in curly quotes, as messages to the user name a block.
std::string quotedBlockName(std::string_view name);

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
