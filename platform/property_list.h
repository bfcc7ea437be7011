#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/bounded_json.h"

namespace stillmoor::platform {

// Reads a property list, XML or binary, into JSON. Dictionaries become objects, arrays arrays,
// strings strings (bytes that are not UTF-8 as U+FFFD), reals numbers and booleans booleans. Integers are read as
// signed 64-bit numbers. A date becomes its ISO 8601 text in UTC with whole seconds ("2024-05-01T12:00:00Z"), data its
// base64 text, and a keyed-archive reference its integer: the forms the XML format writes them in. Absent when the
// bytes are not a property list, or nest their arrays and dictionaries deeper than kMostJsonNesting.
std::optional<nlohmann::json> parsePropertyList(std::string_view bytes);

// The same for a file; absent also when it cannot be read or is larger than a list ever is.
std::optional<nlohmann::json> readPropertyListFile(const std::filesystem::path& path);

// Like parsePropertyList, for readers that must tell a string from a date or data: data becomes a
// JSON binary value, a date a binary value of subtype kPropertyListDateSubtype holding its ISO 8601
// text. Neither then passes for a string.
std::optional<nlohmann::json> parseTypedPropertyList(std::string_view bytes);

inline constexpr std::uint64_t kPropertyListDateSubtype = 1;

// A date of parseTypedPropertyList.
bool isPropertyListDate(const nlohmann::json& value);

}  // namespace stillmoor::platform
