#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

// What the kernel counts of a running process, read from /proc while it runs.
namespace stillmoor::testing {

// The number after `field` on its line of /proc/<pid>/<file>; 0 when it cannot be read.
inline std::uint64_t procFigure(int pid, std::string_view file, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(file));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field)) return std::stoull(line.substr(field.size()));
    }
    return 0;
}

// The peak resident memory of process `pid` in bytes.
inline std::uint64_t residentPeak(int pid) { return procFigure(pid, "status", "VmHWM:") * 1024; }

// The bytes process `pid` has read so far through its read calls, from files and the page cache
// alike.
inline std::uint64_t bytesRead(int pid) { return procFigure(pid, "io", "rchar:"); }

}  // namespace stillmoor::testing
