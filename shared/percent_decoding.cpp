/*
 * Decodes each escape to one byte, then checks only the finished result as UTF-8, so several
 * escapes may form one multibyte character.
 */
#include "shared/percent_decoding.h"

#include "shared/text_helpers.h"

namespace stillmoor::shared {

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // An escape cut off at the end fails: "ab%4" leaves two characters from the "%".
        if (text.size() - i < 3) return std::nullopt;
        auto high = hexDigitValue(text[i + 1]);
        auto low = hexDigitValue(text[i + 2]);
        if (!high || !low) return std::nullopt;
        decoded += static_cast<char>(*high * 16 + *low);
        // Skips both digits; the loop's increment moves past them.
        i += 2;
    }
    if (!isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

}  // namespace stillmoor::shared
