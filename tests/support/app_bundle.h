#pragma once

#include <filesystem>
#include <string>

namespace stillmoor::testing {

// Creates "<folder>/<name>.app" with an XML Info.plist naming `identifier` (left out when empty)
// and `executableName`, and a copy of `program` as "Contents/MacOS/<executableName>". Returns
// the executable's canonical path.
std::filesystem::path makeAppBundle(const std::filesystem::path& folder, const std::string& name,
                                    const std::string& identifier, const std::filesystem::path& program,
                                    const std::string& executableName = "main");

}  // namespace stillmoor::testing
