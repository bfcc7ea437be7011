#include "shared/text_helpers.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor {
namespace {

using namespace std::string_view_literals;

// The text and the prefix or character cannot trade places, and two plain strings are refused.
static_assert(std::is_invocable_v<decltype(startsWith), std::string_view, Prefix>);
static_assert(!std::is_invocable_v<decltype(startsWith), Prefix, std::string_view>);
static_assert(!std::is_invocable_v<decltype(startsWith), std::string_view, std::string_view>);
static_assert(!std::is_invocable_v<decltype(startsWith), const char*, const char*>);
static_assert(!std::is_invocable_v<decltype(firstIndexOfCharacter), Character, std::string_view>);
static_assert(!std::is_invocable_v<decltype(firstIndexOfCharacter), std::string_view, std::string_view>);
static_assert(!std::is_invocable_v<decltype(containsMatching), std::string_view, std::vector<std::string>>);

// é composed (U+00E9) and decomposed (e + U+0301).
constexpr const char* kComposed = "\u00e9";
constexpr const char* kDecomposed = "e\u0301";

TEST(TextHelpers, StartsWithComparesUserPerceivedCharacters) {
    struct Case {
        std::string text, prefix;
        bool expected;
    };
    const Case cases[] = {
        {"Frostlock,lock", "Frostlock,", true},
        {"app:Safari", "", true},
        {"", "", true},
        {"", "a", false},
        {"ab", "abc", false},
        {"abc", "abc", true},
        {"App:x", "app:", false},
        {" app:x", "app:", false},
        // Canonical equivalence both ways.
        {std::string(kDecomposed) + "tude", std::string(kComposed), true},
        {std::string(kComposed) + "tude", std::string(kDecomposed), true},
        {std::string(kComposed) + "tude", std::string(kComposed) + "t", true},
        {"\u00c9cole", std::string(kComposed), false},  // case differs
        {"q\u0307\u0323!", "q\u0323\u0307", true},       // marks in another order
        // A prefix must end on a character boundary of the text.
        {std::string(kDecomposed) + "tude", "e", false},
        {std::string(kComposed) + "tude", "e", false},
        {"ab\u0301c", "ab", false},
        {"ab\u0301c", "a", true},
        {"\U0001F469\u200D\U0001F4BBx", "\U0001F469", false},  // inside an emoji sequence
        {"a\r\nb", "a\r", false},                               // CR LF is one character
        {"a\r\nb", "a\r\n", true},
        {"a\r\rb", "a\r", true},
        // Canonical singletons: the Kelvin sign is the letter K.
        {"\u212Aelvin", "K", true},
        {"Kelvin", "\u212A", true},
        {"\u212Aelvin", "k", false},
        // Text that is not UTF-8 compares by its bytes.
        {"\xff\xfe", "\xff", true},
        {"\xfe\xff", "\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startsWith(c.text, Prefix{c.prefix}), c.expected) << "\"" << c.text << "\" / \"" << c.prefix << "\"";
    }
}

TEST(TextHelpers, ListLookupsUseCanonicalEquality) {
    const std::vector<std::string> list{"x", "caf" + std::string(kDecomposed), "caf" + std::string(kComposed), "K"};
    EXPECT_EQ(firstIndexOfString(list, "caf" + std::string(kComposed)), 1u);
    EXPECT_EQ(firstIndexOfString(list, "\u212A"), 3u);
    EXPECT_EQ(firstIndexOfString(list, "CAF\u00c9"), std::nullopt);
    EXPECT_EQ(firstIndexOfString(list, "caf"), std::nullopt);
    EXPECT_TRUE(containsMatching(list, "x"));
    EXPECT_FALSE(containsMatching(list, "x "));
    EXPECT_FALSE(containsMatching({}, ""));
    EXPECT_TRUE(textEquals(kComposed, kDecomposed));
    EXPECT_FALSE(textEquals("\xff", "\xfe"));
}

TEST(TextHelpers, FirstIndexOfCharacterGivesTheByteOffsetOfAWholeCharacter) {
    struct Case {
        std::string text, character;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"key{a}", "{", 3},
        {"key{a}", "}", 5},
        {"", "{", std::nullopt},
        {"abc", "{", std::nullopt},
        {"x{\u0301{", "{", 4},  // "{" with a mark is another character
        {std::string(kDecomposed) + "{", "{", 3},
        {"caf" + std::string(kComposed) + "!", kDecomposed, 3},
        {"r\r\n\r", "\r", 3},
        {"\r\n", "\n", std::nullopt},
        {"\r\n", "\r\n", 0},
        {"abab", "ab", std::nullopt},  // more than one character
        {"abc", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstIndexOfCharacter(c.text, Character{c.character}), c.expected) << "\"" << c.text << "\"";
    }
}

TEST(TextHelpers, ParseDoubleReadsTheWholeTextInTheCLocale) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string_view text;
        double value;
    };
    const Case accepted[] = {
        {"1e3", 1000},
        {"1E3", 1000},
        {"-2.5", -2.5},
        {"+1", 1},
        {".5", 0.5},
        {"1.", 1},
        {"1773000000.25", 1773000000.25},
        {"0x1.8p1", 3},
        {"-0X10", -16},
        {"0x.8", 0.5},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"1e999", kInf},
        {"-1e999", -kInf},
        {"0x1p99999", kInf},
        {"1e-400", 0},
        {"4e-320", 4e-320},
    };
    for (const auto& c : accepted) {
        auto value = parseDouble(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
    EXPECT_TRUE(std::signbit(parseDouble("-1e-400").value_or(1)));
    for (std::string_view text : {"nan"sv, "NaN"sv, "-nan"sv, "nan(123)"sv}) {
        EXPECT_TRUE(std::isnan(parseDouble(text).value_or(0))) << text;
    }

    const std::string_view rejected[] = {
        "", " 1", "\t1", "\n1", "\v1", "\f1", "\r1", "1 ", "1\n", "1,5", "1e", "1e+", ".", "+", "-", "+-1", "--1",
        "-+1", "0x", "0x-1", "0xinf", "0xp1", "abc", "infinit", "nan(", "1\0"sv, "\xd9\xa1",  // Arabic-Indic one
    };
    for (auto text : rejected) EXPECT_EQ(parseDouble(text), std::nullopt) << "\"" << text << "\"";
}

TEST(TextHelpers, TrimmedWhitespaceRemovesSpacesAndLineBreaksAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  example.com \r", "example.com"},
        {"\t\n\v\f\r x y \u0085", "x y"},
        {"\u00a0\u2003\u3000word\u2028\u2029", "word"},  // no-break, em and ideographic spaces
        {" \t \r", ""},
        {"", ""},
        {"\u200bword\u200b", "\u200bword\u200b"},  // a zero-width space is a format character
        {"\xff \xff", "\xff \xff"},                  // bytes that are not UTF-8 stay
        {" \xe2\x80", "\xe2\x80"},                   // nor does half a character
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(trimmedWhitespace(text), expected) << text;
}

TEST(TextHelpers, CapitalizedWordsTitleCasesTheFirstLetterOfEachWordAndLowersTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"work", "Work"},
        {"DEEP WORK", "Deep Work"},
        {"social\tmEDIA\nsites", "Social\tMedia\nSites"},
        {"  two  spaces ", "  Two  Spaces "},
        {"e-mail and don't", "E-mail And Don't"},  // only white space separates words
        {"1st (draft)", "1st (Draft)"},  // the first letter, past signs and digits
        {"\u00e9COLE \u00dfe", "\u00c9cole Sse"},
        {"", ""},
        {"\xff" "ABC", "\xff" "ABC"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(capitalizedWords(text), expected) << text;
}

}  // namespace
}  // namespace stillmoor
