/*
 * Finds and writes out control characters in UTF-8 text one character at a time:
 * controlCharacterAt spots a control and its byte length, shownCharacterAt turns one character
 * into its shown form and the bytes it took, and the public functions walk a text with these,
 * either escaping all of it or cutting it to a byte limit at a character boundary.
 */
#include "shared/control_characters.h"

#include <cstdio>

namespace stillmoor::shared {
namespace {

// The length of the control character at `at` (one byte, or two for U+0080 to U+009F in UTF-8);
// 0 for anything else.
std::size_t controlCharacterAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) return 1;
    // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; a 0xC2 that ends the text
    // counts as no control.
    if (byte == 0xc2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9f) return 2;
    }
    return 0;
}

// The character at `at` as shown, a control character written out, and the bytes it takes in `text`.
struct ShownCharacter {
    std::string shown;
    std::size_t length;
};
ShownCharacter shownCharacterAt(std::string_view text, std::size_t at) {
    const std::size_t control = controlCharacterAt(text, at);
    if (control == 0) {
        // Whatever continues the character's first byte stays with it.
        std::size_t length = 1;
        while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xc0) == 0x80) ++length;
        return {std::string(text.substr(at, length)), length};
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    char escaped[8];
    if (byte == '\t')
        std::snprintf(escaped, sizeof escaped, "\\t");
    else if (byte == '\n')
        std::snprintf(escaped, sizeof escaped, "\\n");
    else if (byte == '\r')
        std::snprintf(escaped, sizeof escaped, "\\r");
    else if (control == 1)
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    else
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
    return {escaped, control};
}

}  // namespace

bool containsControlCharacter(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (controlCharacterAt(text, at) > 0) return true;
    }
    return false;
}

std::string withControlCharactersEscaped(std::string_view text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        auto character = shownCharacterAt(text, at);
        shown += character.shown;
        at += character.length;
    }
    return shown;
}

std::string shownInOneLine(std::string_view text, std::size_t longest) {
    static constexpr std::string_view kCut = "...";
    std::string shown = withControlCharactersEscaped(text);
    if (shown.size() <= longest) return shown;
    shown.clear();
    // The cut walks the original text again, so it never splits an escape or a multibyte
    // character, and the room for "..." is counted inside longest.
    for (std::size_t at = 0; at < text.size();) {
        auto character = shownCharacterAt(text, at);
        if (shown.size() + character.shown.size() + kCut.size() > longest) break;
        shown += character.shown;
        at += character.length;
    }
    return shown += kCut;
}

std::string shownPath(const std::filesystem::path& path) { return withControlCharactersEscaped(path.string()); }

}  // namespace stillmoor::shared
