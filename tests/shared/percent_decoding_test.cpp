/*
 * Checks percentDecoded: each "%" followed by two hex digits, in either case, becomes one byte. A
 * short or non-hex escape, or bytes that do not form UTF-8, give no result.
 */
#include "shared/percent_decoding.h"

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

TEST(PercentDecoding, EscapesBecomeBytesAndMalformedTextHasNoDecoding) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"file:///Users/me/My%20Games/", "file:///Users/me/My Games/"},
        {"caf%C3%a9", "café"},
        {"100%25", "100%"},
        {"", ""},
        {"%2", std::nullopt},
        {"a%", std::nullopt},
        {"%ZZ", std::nullopt},
        {"%FF", std::nullopt},  // not UTF-8
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(percentDecoded(text), decoded) << text;
}

}  // namespace
}  // namespace stillmoor::shared
