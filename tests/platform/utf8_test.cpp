#include "platform/utf8.h"

#include <tuple>

#include <gtest/gtest.h>

namespace stillmoor::platform {
namespace {

TEST(Utf8, IllFormedSequencesBecomeOneReplacementCharacterEach) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Zürich 東京 🙂", "Zürich 東京 🙂"},
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"\xc3", "\uFFFD"},  // cut short at the end
        {"\xe2\x82"
         "x",
         "\uFFFD"
         "x"},                                   // a truncated sequence is one character
        {"\xc0\xaf", "\uFFFD\uFFFD"},            // an overlong form: each byte
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {std::string(37, 'a') + "\xff", std::string(37, 'a') + "\uFFFD"},  // past a long run of ASCII
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(validUtf8(text), valid) << text;
        EXPECT_EQ(isUtf8(text), text == valid) << text;
    }
}

TEST(Utf8, APrefixEndsWhereACharacterEnds) {
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"", 4, ""},
        {"abc", 4, "abc"},
        {"abcd", 4, "abcd"},
        {"ab\u00e9", 3, "ab"},   // two bytes, cut after the first
        {"a\u6771", 3, "a"},     // three bytes, cut after the second
        {"\U0001F642x", 3, ""},  // four bytes, cut after the third
        {"\U0001F642x", 4, "\U0001F642"},
        {"\u00e9\u00e9", 4, "\u00e9\u00e9"},
    };
    for (const auto& [text, bytes, prefix] : cases) EXPECT_EQ(utf8Prefix(text, bytes), prefix) << text << " " << bytes;
}

}  // namespace
}  // namespace stillmoor::platform
