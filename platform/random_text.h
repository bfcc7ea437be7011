#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace stillmoor::platform {

// `length` characters drawn uniformly from `alphabet` (at most 256 characters) by the system's
// cryptographic generator, which no one can foresee; absent when the generator fails.
std::optional<std::string> randomText(std::size_t length, std::string_view alphabet);

}  // namespace stillmoor::platform
