#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stillmoor::shared {

// `text` with every "%" and two hexadecimal digits replaced by that byte. Absent when a "%" is not
// followed by two hexadecimal digits or the decoded bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace stillmoor::shared
