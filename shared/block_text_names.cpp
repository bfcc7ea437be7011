#include "shared/block_text_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace stillmoor::shared {

bool isDeviceBlockName(std::string_view name) {
    return name == kDeviceBlockName || name.starts_with(kDeviceBlockPrefix);
}

std::string_view displayBlockName(std::string_view name) {
    if (name.starts_with(kDeviceBlockPrefix)) name.remove_prefix(kDeviceBlockPrefix.size());
    return name;
}

std::string quotedBlockName(std::string_view name) { return "\u201c" + std::string(displayBlockName(name)) + "\u201d"; }

bool isContinuousType(std::string_view type) { return type == kContinuousType; }

UsersFilter usersFilter(std::string_view users) {
    if (users == "all") return UsersFilter::all;
    if (users == "custom") return UsersFilter::custom;
    if (users == "allcustom") return UsersFilter::allCustom;
    return UsersFilter::nobody;
}

bool blockAppliesToUser(std::string_view users, std::span<const std::string> customUsers, std::string_view loginName) {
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
        if (entry.starts_with(prefix)) return {kind, entry.substr(prefix.size())};
    }
    return {BlockListEntry::Kind::other, entry};
}

}  // namespace stillmoor::shared
