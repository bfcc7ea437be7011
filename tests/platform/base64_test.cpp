/*
 * Checks that base64Encode uses the standard alphabet, including + and /, pads with =, and inserts
 * no line breaks even when the input is longer than one internal chunk.
 */
#include "platform/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace stillmoor::platform {
namespace {

TEST(Base64, StandardAlphabetWithPaddingAndNoLineBreaks) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Encode("\xfb\xff\xbf"), "+/+/");
    EXPECT_EQ(base64Encode(R"(["null","example.com"])"), "WyJudWxsIiwiZXhhbXBsZS5jb20iXQ==");

    // Longer than one internal chunk: one unbroken text of the expected length.
    std::string large(100000, 'a');
    auto encoded = base64Encode(large);
    // 100000 bytes take (100000 + 2) / 3 = 33334 groups, which is 133336 characters.
    EXPECT_EQ(encoded.size(), 4 * ((large.size() + 2) / 3));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.substr(0, 8), "YWFhYWFh");
    // 100000 mod 3 = 1, so the last group holds one 'a' and is written as YQ==.
    EXPECT_EQ(encoded.substr(encoded.size() - 4), "YQ==");
}

}  // namespace
}  // namespace stillmoor::platform
