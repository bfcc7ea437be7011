#pragma once

#include <array>
#include <string>
#include <string_view>

namespace stillmoor::platform {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view data);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace stillmoor::platform
