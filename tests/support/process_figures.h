#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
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

// The resident memory of process `pid` now, in bytes.
inline std::uint64_t residentNow(int pid) { return procFigure(pid, "status", "VmRSS:") * 1024; }

// The processor time process `pid` has taken so far, its own and the system's for it, in seconds;
// 0 when it cannot be read.
inline double processorSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: the fields are counted after its last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    // The third field follows the name; user time is the 14th, system time the 15th.
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    double user = 0;
    double system = 0;
    if (!(fields >> user >> system)) return 0;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace stillmoor::testing
