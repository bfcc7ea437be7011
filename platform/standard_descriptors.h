#pragma once

namespace stillmoor::platform {

// Opens "/dev/null" on each of the standard descriptors (input, output, error) that is closed. A
// program started with one closed would hand that number to the next file or pipe it opens, and
// then read that file as its input or write its console lines into it. Called first in main.
void openClosedStandardDescriptors();

}  // namespace stillmoor::platform
