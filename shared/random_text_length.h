#pragma once

#include <cstdint>
#include <string_view>

// The length of the random text typed to open a block's random-text lock, read one way wherever
// it counts: the stop that asks for the text, the guard that keeps it from getting shorter and what
// the settings page is told of it.
namespace stillmoor::shared {

// The lengths a start may ask for, and the one a block has where its own does not read.
inline constexpr std::int64_t kShortestRandomText = 1;
inline constexpr std::int64_t kLongestRandomText = 5000;
inline constexpr std::int64_t kUsualRandomText = 30;

// Whether a start may lock a block behind a text of `length` characters.
bool randomTextLengthFits(std::int64_t length);

// A block's `randomTextLength` as the stop asks for it: a number, however long, within the lengths
// a start may ask for; the usual length where the text is empty or no number.
std::int64_t readRandomTextLength(std::string_view text);

}  // namespace stillmoor::shared
