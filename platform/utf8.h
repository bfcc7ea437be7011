#pragma once

#include <string>
#include <string_view>

namespace stillmoor::platform {

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD, as a lenient reader shows
// it: names and texts the system hands over are bytes, while JSON carries only UTF-8.
std::string validUtf8(std::string_view text);

}  // namespace stillmoor::platform
