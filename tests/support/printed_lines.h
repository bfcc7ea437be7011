#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace stillmoor::testing {

// The lines of console output in sorted order: what was printed, whatever order the threads that
// printed it took turns in. Compare with the expected lines sorted the same way.
inline std::vector<std::string> sortedLines(const std::string& printed) {
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// How many lines of console output are `line`: lines of other threads may come before or after it.
inline long printedLines(const std::string& printed, const std::string& line) {
    const auto lines = sortedLines(printed);
    return static_cast<long>(std::count(lines.begin(), lines.end(), line));
}

// How many times `part` stands in `printed`, not overlapping.
inline std::size_t timesPrinted(const std::string& printed, std::string_view part) {
    std::size_t found = 0;
    for (auto at = printed.find(part); at != std::string::npos; at = printed.find(part, at + part.size())) ++found;
    return found;
}

}  // namespace stillmoor::testing
