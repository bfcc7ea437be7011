#pragma once

#include <string_view>

namespace stillmoor::platform {

// Writes `text` and a newline to standard output as one piece, so lines from several threads never
// interleave; line breaks inside `text` become spaces so every message stays on one line.
void printConsoleLine(std::string_view text);

}  // namespace stillmoor::platform
