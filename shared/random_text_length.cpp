/*
 * Checks a requested random-text length and reads a stored one into the allowed range.
 */
#include "shared/random_text_length.h"

#include <algorithm>

#include "shared/block_text.h"

namespace stillmoor::shared {

bool randomTextLengthFits(std::int64_t length) { return length >= kShortestRandomText && length <= kLongestRandomText; }

std::int64_t readRandomTextLength(std::string_view text) {
    const auto length = parseSaturatingInteger(text);
    if (!length) return kUsualRandomText;
    // A number outside the bounds becomes the nearer one, so 9000 reads as 5000 and 0 as 1.
    return std::clamp(*length, kShortestRandomText, kLongestRandomText);
}

}  // namespace stillmoor::shared
