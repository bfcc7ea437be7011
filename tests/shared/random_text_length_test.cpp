#include "shared/random_text_length.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

// What the stop asks for is what the guard compares: every text reads as a length a start may ask.
TEST(RandomTextLength, EveryTextReadsAsALengthAStartMayAskFor) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"30", 30},
        {"1", 1},
        {"5000", 5000},
        {"007", 7},
        // A new block of the command line, or one reset, has none: the usual length.
        {"", 30},
        {"abc", 30},
        {"12 ", 30},
        {"1.5", 30},
        // A number outside what a start takes stands for the nearest it takes.
        {"0", 1},
        {"-4", 1},
        {"5001", 5000},
        {"99999999999999999999", 5000},
        {"-99999999999999999999", 1},
    };
    for (const auto& [text, length] : cases) EXPECT_EQ(readRandomTextLength(text), length) << '"' << text << '"';
}

TEST(RandomTextLength, AStartTakesOneToFiveThousandCharacters) {
    for (const std::int64_t length : {1, 30, 5000}) EXPECT_TRUE(randomTextLengthFits(length)) << length;
    for (const std::int64_t length : {0, -1, 5001}) EXPECT_FALSE(randomTextLengthFits(length)) << length;
}

}  // namespace
}  // namespace stillmoor::shared
