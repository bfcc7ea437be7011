/*
 * Writes text as a quoted JSON string, copying each stretch of bytes that needs no escape in one
 * append and replacing quote, backslash, optional slash and control bytes with escapes; multibyte
 * UTF-8 is checked with ICU's U8_NEXT and copied unchanged.
 */
#include "shared/json_record.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace stillmoor::shared {

bool appendJsonString(std::string& out, std::string_view text, Slash slash) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    out += '"';
    // Runs that need no escape are copied whole.
    std::int64_t run = 0;
    std::int64_t i = 0;
    auto flush = [&](std::int64_t end) { out.append(text.data() + run, static_cast<std::size_t>(end - run)); };
    while (i < length) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0x80) {
            UChar32 c;
            // U8_NEXT moves i past the whole sequence and gives a negative c when malformed; valid
            // bytes stay in the pending run.
            U8_NEXT(bytes, i, length, c);
            if (c < 0) return false;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\' && (byte != '/' || slash == Slash::plain)) {
            ++i;
            continue;
        }
        flush(i);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
                break;
        }
        // The next run starts after the escaped byte, which flush must not copy.
        run = ++i;
    }
    flush(length);
    out += '"';
    return true;
}

}  // namespace stillmoor::shared
