#pragma once

#include <filesystem>

#include "platform/paths.h"

namespace stillmoor::shell {

class ShellState;

// The folders the agent reads and writes, each an absolute path under the root.
struct StandardDirectories {
    std::filesystem::path home;                // the user's home folder
    std::filesystem::path desktop;             // <home>/Desktop: where exports start
    std::filesystem::path library;             // <home>/Library
    std::filesystem::path applicationSupport;  // the local "/Library/Application Support"
    std::filesystem::path applications;        // the local "/Applications"

    static StandardDirectories of(const platform::Paths& paths);

    bool operator==(const StandardDirectories&) const = default;
};

// Asks the system for the standard folders again; a folder it cannot name keeps its value.
void resolveStandardDirectories(ShellState& state);

}  // namespace stillmoor::shell
