#include "platform/linux/console.h"

#include <cstdio>
#include <string>

namespace stillmoor::platform {

void printConsoleLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    // One locked stdio write keeps the line whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace stillmoor::platform
