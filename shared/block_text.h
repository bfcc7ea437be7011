#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading rules shared by every text kept in a block's fields (locks, breaks, autostarts, stamps).
// The agent and the relays read the same texts, so they read them through these functions only.
namespace stillmoor::shared {

// The text cut at every `separator`, empty fields kept: "a,,b" gives "a", "", "b"; "" gives one
// empty field. With `maxFields`, the last field holds the rest of the text, separators included.
std::vector<std::string_view> splitBlockText(std::string_view text, char separator = ',',
                                             std::size_t maxFields = SIZE_MAX);

// The fields joined with ",".
std::string joinBlockText(const std::vector<std::string_view>& fields);

// A whole field read as an integer: an optional "+" or "-", then one or more decimal digits and
// nothing else, within the signed 64-bit range. Leading zeros are accepted ("09" is 9).
std::optional<std::int64_t> parseBlockInteger(std::string_view field);

// A whole field read as parseBlockInteger reads it, except that a number beyond the signed 64-bit
// range gives the nearest end of that range: a long number means a large one, not an unreadable one.
std::optional<std::int64_t> parseSaturatingInteger(std::string_view field);

// Fields marked "integer or 0": anything that is not such an integer (empty included) counts as 0.
std::int64_t blockIntegerOrZero(std::string_view field);

// Field `index` of `fields`, or "" when the text has fewer fields.
std::string_view fieldAt(const std::vector<std::string_view>& fields, std::size_t index);

// Numbers are written in plain decimal: no leading zeros, no "+".
std::string plainDecimal(std::int64_t value);

// Settings that list minutes ("5,x,,2"): the items that read as integers, in order, repeats kept.
std::vector<std::int64_t> readMinuteList(std::string_view text);
// The same, without the values below 1.
std::vector<std::int64_t> readPositiveMinuteList(std::string_view text);

// Weekday digits ("12345"): each decimal digit in the order written, other characters skipped.
// 0 is Sunday and 6 Saturday; 7 to 9 are kept as written for the calendar functions to place.
std::vector<int> weekdayDigits(std::string_view text);

}  // namespace stillmoor::shared
