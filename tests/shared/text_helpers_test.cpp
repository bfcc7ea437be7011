#include "shared/text_helpers.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::shared {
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
        {"q\u0307\u0323!", "q\u0323\u0307", true},      // marks in another order
        // A prefix must end on a character boundary of the text.
        {std::string(kDecomposed) + "tude", "e", false},
        {std::string(kComposed) + "tude", "e", false},
        {"ab\u0301c", "ab", false},
        {"ab\u0301c", "a", true},
        {"\U0001F469\u200D\U0001F4BBx", "\U0001F469", false},  // inside an emoji sequence
        {"a\r\nb", "a\r", false},                              // CR LF is one character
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

    const std::string_view rejected[] =
        {
            "",    " 1",   "\t1",   "\n1",  "\v1", "\f1",     "\r1",  "1 ",    "1\n",
            "1,5", "1e",   "1e+",   ".",    "+",   "-",       "+-1",  "--1",   "-+1",
            "0x",  "0x-1", "0xinf", "0xp1", "abc", "infinit", "nan(", "1\0"sv, "\xd9\xa1",  // Arabic-Indic one
        };
    for (auto text : rejected) EXPECT_EQ(parseDouble(text), std::nullopt) << "\"" << text << "\"";
}

TEST(TextHelpers, TrimWhiteSpaceRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"5.0\n", "5.0"},
        {"  5.0  ", "5.0"},
        {"\r\n\t5.0\v\f", "5.0"},
        {"\u00a05.0\u2028\u3000", "5.0"},  // no-break space, line separator, ideographic space
        {"5 .0", "5 .0"},
        {" \n ", ""},
        {"", ""},
        {"\u200b5\u200b", "\u200b5\u200b"},  // a zero-width space is not white space
        {" 5\xff ", "5\xff"},                // invalid UTF-8: ASCII white space only
    };
    for (const auto& c : cases) EXPECT_EQ(trimWhiteSpace(c.text), c.trimmed) << "\"" << c.text << "\"";
}

TEST(TextHelpers, PrecedesByCodePointsComparesCompositionsWithoutLocale) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool before;
    };
    const Case cases[] = {
        {"B", "a", true},  // every upper-case ASCII letter before every lower-case one
        {"a", "B", false},
        {"Block 10", "Block 2", true},   // digits one by one
        {"Work 2...", "Work...", true},  // a space before a full stop
        {"a", "a", false},
        {kDecomposed, kComposed, false},  // canonically equal
        {kComposed, kDecomposed, false},
        {"z", kDecomposed, true},        // é composed is U+00E9, after "z" though "e" is before it
        {"\uff21", "\U0001F600", true},  // by code point, not by UTF-16 unit
        {"\xff", "a", false},            // invalid UTF-8 compares by bytes
        // Beside text that does not read, a text compares composed still, so that a sort holds
        // together: "e" and U+0301 would come before "f", U+00E9 comes after "g".
        {kDecomposed, "f\xff", false},
        {"f\xff", "g", true},
        {kDecomposed, "g", false},
    };
    for (const auto& c : cases) EXPECT_EQ(precedesByCodePoints(c.a, c.b), c.before) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace stillmoor::shared
