#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Text comparisons on user-perceived characters (a base letter with its combining marks is one
// character). Two texts are equal when they are canonically equivalent: the same text in composed or
// decomposed form. Comparisons are case-sensitive and nothing is trimmed or folded. Texts are UTF-8;
// a text that is not valid UTF-8 compares by its bytes.
namespace stillmoor::shared {

// A text in a role of its own, so that two texts of a call cannot trade places unnoticed.
// A view: the characters must outlive it.
template <class Role>
class TextIn {
public:
    constexpr explicit TextIn(std::string_view text) : text_(text) {}
    constexpr std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// The prefix of a startsWith test: startsWith(name, Prefix{"app:"}).
using Prefix = TextIn<struct PrefixRole>;

// One user-perceived character to look for: firstIndexOfCharacter(text, Character{"{"}).
// Text that is empty or holds more than one character is found nowhere.
using Character = TextIn<struct CharacterRole>;

// Every byte sequence of `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The value of an ASCII hexadecimal digit of either case; absent for any other character. Inline:
// the stored settings row is read with it a character at a time.
constexpr std::optional<int> hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// a and b are canonically equivalent.
bool textEquals(std::string_view a, std::string_view b);

// `text` begins with `prefix`, character by character. An empty prefix gives true; a prefix that
// ends inside one of the text's characters does not match ("e" is not a prefix of "é").
bool startsWith(std::string_view text, Prefix prefix);

// Byte offset in `text` of its first character equal to `character`, absent when there is none.
std::optional<std::size_t> firstIndexOfCharacter(std::string_view text, Character character);

// The list holds an element equal to `text`.
bool containsMatching(std::span<const std::string> list, std::string_view text);

// Index of the first element equal to `text`, absent when there is none.
std::optional<std::size_t> firstIndexOfString(std::span<const std::string> list, std::string_view text);

// `text` without the white space and line breaks (Unicode White_Space) at either end. Text that is
// not valid UTF-8 loses only ASCII white space.
std::string_view trimWhiteSpace(std::string_view text);

// `a` sorts before `b` when their canonical compositions, read as code points, compare lower:
// case-sensitive, digits one by one, no locale. Text that is not valid UTF-8 compares by its bytes.
bool precedesByCodePoints(std::string_view a, std::string_view b);

// `text` read whole as a floating-point number in the C locale: optional sign, digits with a point,
// exponent, and the infinity, not-a-number and hexadecimal forms of the C library's reader. Absent
// for an empty text, one beginning with white space, or anything after the number. Values beyond the
// range of double become infinities or (signed) zero, as the C library's reader gives them.
std::optional<double> parseDouble(std::string_view text);

}  // namespace stillmoor::shared
