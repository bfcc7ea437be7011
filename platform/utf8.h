#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stillmoor::platform {

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD, as a lenient reader shows
// it: names and texts the system hands over are bytes, while JSON carries only UTF-8.
std::string validUtf8(std::string_view text);
// The same, with each character that `refused` picks replaced by U+FFFD as well.
std::string validUtf8Without(std::string_view text, bool (*refused)(char32_t character));

// Whether `text` is UTF-8 throughout, as validUtf8 would leave it.
bool isUtf8(std::string_view text);

// The longest beginning of `text` (UTF-8) of at most `bytes` bytes that ends between two
// characters, so that a text cut short to a size is cut at a character boundary.
std::string_view utf8Prefix(std::string_view text, std::size_t bytes);

}  // namespace stillmoor::platform
