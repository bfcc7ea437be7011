#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the bodies of the settings page's messages are read.
namespace stillmoor::ui {

// The values of `keys`, in their order, from a body (JSON text) that is an object whose every
// value is a string. Absent when the body is anything else or lacks one of the keys: the message
// is then ignored.
std::optional<std::vector<std::string>> bodyValues(std::string_view body, const std::vector<std::string_view>& keys);

}  // namespace stillmoor::ui
