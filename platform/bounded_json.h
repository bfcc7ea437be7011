#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// JSON that someone else wrote: a defaults file, a browser's profile file, a policy file, the
// settings page's messages. The parse itself never recurses, but copying, comparing or writing a
// value does, so a value nested without end would overflow the stack long after it was read.
namespace stillmoor::platform {

// Nesting deeper than any file or message the system reads: a browser's "Preferences" nests about
// ten levels.
inline constexpr std::size_t kMostJsonNesting = 128;

struct JsonBounds {
    std::size_t maxBytes;
    std::size_t maxNesting = kMostJsonNesting;  // objects and arrays inside one another
};

// The value `text` holds; absent when it is not JSON, longer than `bounds.maxBytes` or nested
// deeper than `bounds.maxNesting`. A value too deep is refused while it is being read.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, JsonBounds bounds);
// The same, keeping the order of each object's members.
std::optional<nlohmann::ordered_json> parseBoundedOrderedJson(std::string_view text, JsonBounds bounds);

}  // namespace stillmoor::platform
