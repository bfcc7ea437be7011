#pragma once

#include <optional>
#include <string_view>

// The settings document keeps its switches as text, and two readings of it are in use. Each
// caller names the one it means: a garbled or missing value falls on a different side in each.
namespace stillmoor::shared {

// On only for the exact text "true"; anything else, an absent value too, is off.
constexpr bool isExactlyTrue(std::optional<std::string_view> text) { return text && *text == "true"; }

// On for anything but the exact text "false"; an absent value is on too.
constexpr bool isNotFalse(std::optional<std::string_view> text) { return !text || *text != "false"; }

}  // namespace stillmoor::shared
