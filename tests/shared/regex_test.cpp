#include "shared/regex.h"

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

TEST(Regex, IgnoresCaseUnlessAskedToRespectIt) {
    EXPECT_TRUE(Regex("^abc$").test("ABC"));
    EXPECT_FALSE(Regex("^abc$", RegexCase::sensitive).test("ABC"));
    EXPECT_TRUE(Regex("^abc$", RegexCase::sensitive).test("abc"));
    // Case folding would let "ß" stand for "ss".
    EXPECT_TRUE(Regex("^ß$").test("ss"));
    EXPECT_FALSE(Regex("^ß$", RegexCase::sensitive).test("ss"));
    EXPECT_FALSE(Regex("(", RegexCase::sensitive).compiled());
}

}  // namespace
}  // namespace stillmoor::shared
