#pragma once

namespace stillmoor::shell {

// The program's version as the command line shows it and the update check compares it.
inline constexpr double kVersionNumber = 4.9;

}  // namespace stillmoor::shell
