#pragma once

#include <string>
#include <string_view>

#include "platform/alerts.h"

namespace stillmoor::platform {

// Writes `text` and a newline to standard output as one piece, so lines from several threads never
// interleave; line breaks inside `text` become spaces so every message stays on one line.
void printConsoleLine(std::string_view text);

// An alert as the console shows it: title, message and buttons on one line.
std::string alertLine(const Alert& alert);
// A question for a person that was not asked, and `reason` why: nothing follows from it.
std::string unansweredLine(const Alert& alert, const std::string& reason);

}  // namespace stillmoor::platform
