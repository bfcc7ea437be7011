#include "shared/stored_settings_value.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "shared/text_helpers.h"

namespace stillmoor::shared {
namespace {

constexpr std::string_view kPrefix = "SMB";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Walks a text character by character; a byte that starts no valid UTF-8 sequence counts as one
// character of its own.
class CharacterWalk {
public:
    explicit CharacterWalk(std::string_view text) : text_(text) {}

    bool done() const { return position_ >= text_.size(); }

    std::string_view next() {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
        // Longer texts than int32 are walked in windows; a character is at most four bytes.
        const std::size_t window = std::min<std::size_t>(text_.size() - position_, 4);
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(bytes + position_, i, static_cast<int32_t>(window), c);
        (void)c;
        std::string_view character = text_.substr(position_, static_cast<std::size_t>(i));
        position_ += static_cast<std::size_t>(i);
        return character;
    }

    std::size_t position() const { return position_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (CharacterWalk walk(text); !walk.done(); walk.next()) ++count;
    return count;
}

bool isAsciiCharacter(std::string_view character) {
    return character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
}

template <typename Number>
std::optional<Number> parseWhole(std::string_view digits, int base) {
    Number value{};
    const char* end = digits.data() + digits.size();
    auto [ptr, error] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || error != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Two ASCII characters read as a signed number in `base`: an optional "+" or "-", then digits.
std::optional<int> parseSigned(std::string_view text, int base) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto magnitude = parseWhole<unsigned>(text, base);
    if (!magnitude) return std::nullopt;
    const int value = static_cast<int>(*magnitude);
    return negative ? -value : value;
}

// A pair of characters as a byte value 0-255, read like a signed base-16 number.
std::optional<int> parsePair(std::string_view first, std::string_view second) {
    if (!isAsciiCharacter(first) || !isAsciiCharacter(second)) return std::nullopt;
    const std::string pair{first[0], second[0]};
    auto value = parseSigned(pair, 16);
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    return value;
}

char unshifted(int value, int shift) { return static_cast<char>(((value - shift) % 256 + 256) % 256); }

// The body as this program writes it, hex digits alone, read a pair at a time; nullopt for any
// other, which is read character by character.
std::optional<std::string> decodeHexDigits(std::string_view body, int shift) {
    if (body.size() % 2 != 0) return std::nullopt;
    std::string bytes(body.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto high = hexDigitValue(body[2 * i]);
        const auto low = hexDigitValue(body[2 * i + 1]);
        if (!high || !low) return std::nullopt;
        bytes[i] = unshifted(*high * 16 + *low, shift);
    }
    return bytes;
}

}  // namespace

std::string encodeStoredSettings(std::string_view text, int shift) {
    std::string result(kPrefix);
    result += std::to_string(shift);
    const std::size_t start = result.size();
    result.resize(start + 2 * text.size());
    char* out = result.data() + start;
    for (unsigned char byte : text) {
        const unsigned scrambled = (byte + static_cast<unsigned>(shift)) % 256;
        *out++ = kHexDigits[scrambled / 16];
        *out++ = kHexDigits[scrambled % 16];
    }
    return result;
}

std::optional<std::string> decodeStoredSettings(std::string_view body, int shift) {
    if (auto bytes = decodeHexDigits(body, shift)) {
        if (!isValidUtf8(*bytes)) return std::nullopt;
        return bytes;
    }
    if (characterCount(body) % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(body.size() / 2);
    for (CharacterWalk walk(body); !walk.done();) {
        std::string_view first = walk.next();
        std::string_view second = walk.next();
        auto value = parsePair(first, second);
        if (!value) continue;  // a pair that is no number leaves a gap
        bytes += unshifted(*value, shift);
    }
    if (!isValidUtf8(bytes)) return std::nullopt;
    return bytes;
}

bool inScrambledForm(std::string_view value) { return value.starts_with(kPrefix); }

std::optional<std::string> readStoredSettingsValue(std::string_view value) {
    if (!inScrambledForm(value)) return std::string(value);
    CharacterWalk walk(value.substr(kPrefix.size()));
    if (walk.done()) return std::nullopt;
    std::string_view first = walk.next();
    if (walk.done()) return std::nullopt;
    std::string_view second = walk.next();
    if (!isAsciiCharacter(first) || !isAsciiCharacter(second)) return std::nullopt;
    auto shift = parseSigned(std::string{first[0], second[0]}, 10);
    if (!shift) return std::nullopt;
    return decodeStoredSettings(value.substr(kPrefix.size() + walk.position()), *shift);
}

}  // namespace stillmoor::shared
