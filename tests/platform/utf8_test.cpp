#include "platform/utf8.h"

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
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(validUtf8(text), valid) << text;
}

}  // namespace
}  // namespace stillmoor::platform
