#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace stillmoor::platform {

// Reads a property list, XML or binary, into JSON. Dictionaries become objects, arrays arrays,
// strings strings (bytes that are not UTF-8 as U+FFFD), reals numbers and booleans booleans. Integers are read as signed 64-bit
// numbers. A date becomes its ISO 8601 text in UTC with whole seconds ("2024-05-01T12:00:00Z"),
// data its base64 text, and a keyed-archive reference its integer: the forms the XML format
// writes them in. Absent when the bytes are not a property list.
std::optional<nlohmann::json> parsePropertyList(std::string_view bytes);

// The same for a file; absent also when it cannot be read.
std::optional<nlohmann::json> readPropertyListFile(const std::filesystem::path& path);

}  // namespace stillmoor::platform
