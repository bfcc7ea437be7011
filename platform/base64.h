#pragma once

#include <string>
#include <string_view>

namespace stillmoor::platform {

// Standard Base64 of `bytes`: the standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);

}  // namespace stillmoor::platform
