#pragma once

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

}  // namespace stillmoor::testing
