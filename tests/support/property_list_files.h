#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace stillmoor::testing {

// Writes `contents` to `path` as it stands, making the folders it needs.
void writeFile(const std::filesystem::path& path, std::string_view contents);

// A whole XML property list around `body`, the root element ("<dict>...</dict>").
std::string xmlPropertyList(std::string_view body);

// The binary form of an XML property list.
std::string binaryPropertyList(std::string_view xml);

// Lists of `depth` arrays, each inside the one before, made directly at any depth.
std::string deepXmlPropertyList(std::size_t depth);
// Array i holds array i + 1 `references` times, so a reader that follows every reference meets
// references^depth arrays.
std::string deepBinaryPropertyList(std::size_t depth, std::size_t references = 1);

}  // namespace stillmoor::testing
