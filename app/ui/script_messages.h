#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the bodies of the settings page's messages are read.
namespace stillmoor::ui {

// The values a message's body gives for the keys asked of it.
struct BodyValues {
    std::vector<std::string> required;                 // in the order of the keys
    std::vector<std::optional<std::string>> optional;  // the same; absent where the body lacks the key

    const std::string& operator[](std::size_t index) const { return required[index]; }
};

// The values of `keys`, in their order, and of `optionalKeys`, from a body (JSON text) that is an
// object whose every value is a string. Absent when the body is anything else or lacks one of
// `keys`: the message is then ignored.
std::optional<BodyValues> readBody(std::string_view body, const std::vector<std::string_view>& keys,
                                   const std::vector<std::string_view>& optionalKeys);

// The same without optional keys.
std::optional<std::vector<std::string>> bodyValues(std::string_view body, const std::vector<std::string_view>& keys);

}  // namespace stillmoor::ui
