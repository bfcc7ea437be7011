#include "platform/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace stillmoor::platform {

std::string validUtf8(std::string_view text) {
    return validUtf8Without(text, [](char32_t) { return false; });
}

std::string validUtf8Without(std::string_view text, bool (*refused)(char32_t character)) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::string valid;
    valid.reserve(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence is replaced as a whole: its maximal part, as Unicode recommends.
        if (c < 0 || refused(static_cast<char32_t>(c)))
            valid += kReplacement;
        else
            valid.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return valid;
}

bool isUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        // Runs of ASCII, as most scripts are, eight bytes at a time.
        if (length - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // The first byte left out may continue a character that begins before the cut (at most three
    // bytes before it): that character is left out whole.
    std::size_t end = bytes;
    for (int back = 0; back < 3 && end > 0 && U8_IS_TRAIL(static_cast<std::uint8_t>(text[end])); ++back) --end;
    return text.substr(0, end);
}

}  // namespace stillmoor::platform
