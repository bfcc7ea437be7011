/*
 * Builds a comparison key for a website or exception entry and checks a list for a matching key.
 * The key lower-cases everything before the first "/" that follows an optional leading scheme, and
 * keeps the rest as written. holdsSameWebsiteEntry builds a key for each listed entry and compares
 * it with textEquals.
 */
#include "shared/website_entry_key.h"

#include <algorithm>

#include "shared/lower_case.h"
#include "shared/text_helpers.h"

namespace stillmoor::shared {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of a leading "scheme://", or 0.
std::size_t schemeLength(std::string_view entry) {
    if (entry.empty() || !isAsciiLetter(entry.front())) return 0;
    const auto end = entry.find("://");
    if (end == std::string_view::npos) return 0;
    const bool schemeCharacters = std::all_of(
        entry.begin() + 1, entry.begin() + static_cast<std::ptrdiff_t>(end),
        [](char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-'; });
    return schemeCharacters ? end + 3 : 0;
}

}  // namespace

std::string websiteEntryKey(std::string_view entry) {
    const auto hostEnd = std::min(entry.find('/', schemeLength(entry)), entry.size());
    return lowerCased(entry.substr(0, hostEnd)) + std::string(entry.substr(hostEnd));
}

bool holdsSameWebsiteEntry(std::span<const std::string> list, std::string_view entry) {
    const auto key = websiteEntryKey(entry);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& listed) { return textEquals(websiteEntryKey(listed), key); });
}

}  // namespace stillmoor::shared
