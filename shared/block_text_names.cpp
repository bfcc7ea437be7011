/*
 * Decides how block names are shown, whether a new block may take a name, which accounts a block
 * covers and what an application-list entry names. A device block is stored under "Frostlock,"
 * followed by its shown name. displayBlockName strips that prefix, and isNameUsed checks a
 * candidate against each stored form another block could have. The two new-name checks first run
 * the shared blank and control-character tests, then a test of their own on the prefix.
 */
#include "shared/block_text_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "shared/control_characters.h"

namespace stillmoor::shared {

bool isDeviceBlockName(std::string_view name) {
    return name == kDeviceBlockName || name.starts_with(kDeviceBlockPrefix);
}

std::string_view displayBlockName(std::string_view name) {
    // Only one prefix is removed, so "Frostlock,Frostlock,x" shows as "Frostlock,x". That is why a
    // device block's shown name may not begin with the prefix.
    if (name.starts_with(kDeviceBlockPrefix)) name.remove_prefix(kDeviceBlockPrefix.size());
    return name;
}

std::string inCurlyQuotes(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

std::string quotedBlockName(std::string_view name) { return inCurlyQuotes(displayBlockName(name)); }

bool isBlankName(std::string_view name) {
    // U8_NEXT reads unsigned bytes.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    for (std::size_t at = 0; at < name.size();) {
        // One character at a time, so that no length limits the reading.
        const auto length = static_cast<std::int32_t>(std::min<std::size_t>(name.size() - at, U8_MAX_LENGTH));
        std::int32_t read = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + at, read, length, c);
        // A byte that is no UTF-8 shows as a replacement character.
        if (c < 0) return false;
        // A no-break space or a zero-width space passes and reading goes on; a letter ends the
        // test as not blank.
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return false;
        at += static_cast<std::size_t>(read);
    }
    // An empty name also lands here and counts as blank.
    return true;
}

namespace {

// Why no block of either kind takes `name`.
NameProblem anyBlockNameProblem(std::string_view name) {
    if (isBlankName(name)) return NameProblem::blank;
    // The blank test runs first, so a name that is both blank and holds control characters is
    // reported as blank.
    if (containsControlCharacter(name)) return NameProblem::controlCharacters;
    return NameProblem::none;
}

}  // namespace

NameProblem newDeviceBlockNameProblem(std::string_view name) {
    if (auto problem = anyBlockNameProblem(name); problem != NameProblem::none) return problem;
    if (name.starts_with(kDeviceBlockPrefix)) return NameProblem::devicePrefix;
    return NameProblem::none;
}

NameProblem newBlockNameProblem(std::string_view name) {
    if (auto problem = anyBlockNameProblem(name); problem != NameProblem::none) return problem;
    // A website block under such a name would be taken for a device block.
    if (isDeviceBlockName(name)) return NameProblem::reserved;
    return NameProblem::none;
}

bool isNameUsed(const std::map<std::string, Block>& blocks, std::string_view key,
                std::optional<std::string_view> self) {
    const std::string shown(displayBlockName(key));
    const std::string prefix(kDeviceBlockPrefix);
    // For a website & app block the last is the second again.
    for (const auto& other : {shown, prefix + shown, prefix + std::string(key)}) {
        // With no self, the comparison is always unequal, so every stored block counts. With a
        // self, the entry stored under that key is skipped.
        if (other != self && blocks.contains(other)) return true;
    }
    return false;
}

bool isContinuousType(std::string_view type) { return type == kContinuousType; }

UsersFilter usersFilter(std::string_view users) {
    if (users == "all") return UsersFilter::all;
    if (users == "custom") return UsersFilter::custom;
    if (users == "allcustom") return UsersFilter::allCustom;
    return UsersFilter::nobody;
}

bool blockAppliesToUser(std::string_view users, std::span<const std::string> customUsers, std::string_view loginName) {
    // Membership is worked out once, before the switch. Both custom modes use it, with opposite
    // meanings.
    bool listed = std::find(customUsers.begin(), customUsers.end(), loginName) != customUsers.end();
    switch (usersFilter(users)) {
        case UsersFilter::all:
            return true;
        case UsersFilter::custom:
            return listed;
        case UsersFilter::allCustom:
            return !listed;
        case UsersFilter::nobody:
            return false;
    }
    // Reached only if the filter holds a value outside the enumeration.
    return false;
}

BlockListEntry readBlockListEntry(std::string_view entry) {
    static constexpr std::array<std::pair<std::string_view, BlockListEntry::Kind>, 5> kPrefixes = {{
        {"app:", BlockListEntry::Kind::app},
        {"folder:", BlockListEntry::Kind::folder},
        {"file:", BlockListEntry::Kind::file},
        {"title:", BlockListEntry::Kind::title},
        {"frostlock:", BlockListEntry::Kind::frostlock},
    }};
    for (auto [prefix, kind] : kPrefixes) {
        // Prefixes are matched case-sensitively, so "App:x" falls to other. None of them begins
        // another, so their order does not change the result.
        if (entry.starts_with(prefix)) return {kind, entry.substr(prefix.size())};
    }
    // rest views the caller's text, so that text must outlive the entry returned.
    return {BlockListEntry::Kind::other, entry};
}

}  // namespace stillmoor::shared
