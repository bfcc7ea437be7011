/*
 * Checks that encodeFrame puts the body's byte length before it as a four-byte little-endian
 * count: 300 is 0x012C, and 0x01020304 gives bytes 04 03 02 01.
 */
#include <gtest/gtest.h>

#include "relay/framing.h"

namespace stillmoor::relay {
namespace {

TEST(Framing, TheHeaderCountsTheBodysBytesLeastSignificantFirst) {
    std::string body(300, 'x');
    EXPECT_EQ(encodeFrame(body), std::string("\x2C\x01\x00\x00", 4) + body);
    // "Ü" is two bytes of UTF-8.
    EXPECT_EQ(encodeFrame("\"Ü\""), std::string("\x04\x00\x00\x00\"Ü\"", 8));
    EXPECT_EQ(encodeFrame(std::string(0x01020304, ' ')).substr(0, 4), std::string("\x04\x03\x02\x01", 4));
}

}  // namespace
}  // namespace stillmoor::relay
