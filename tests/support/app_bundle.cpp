/*
 * Builds a minimal application bundle on disk for tests: the directory layout, a property list
 * naming the identifier and executable, and a copy of a given program as that executable.
 */
#include "tests/support/app_bundle.h"

#include <fstream>

namespace stillmoor::testing {

std::filesystem::path makeAppBundle(const std::filesystem::path& folder, const std::string& name,
                                    const std::string& identifier, const std::filesystem::path& program,
                                    const std::string& executableName) {
    auto contents = folder / (name + ".app") / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::ofstream plist(contents / "Info.plist");
    plist << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)";
    if (!identifier.empty()) plist << "  <key>CFBundleIdentifier</key><string>" << identifier << "</string>\n";
    plist << "  <key>CFBundleExecutable</key><string>" << executableName << "</string>\n</dict>\n</plist>\n";
    auto executable = contents / "MacOS" / executableName;
    // copy_file with default options throws if the executable already exists, so each bundle needs
    // a fresh folder or name.
    std::filesystem::copy_file(program, executable);
    return std::filesystem::canonical(executable);
}

}  // namespace stillmoor::testing
