#pragma once

#include <string>

namespace stillmoor::testing {

// What the process prints on its standard output from now on, into a file of its own. Unlike
// GoogleTest's capture it can be read while the capture goes on, so a test can wait for a line that
// another thread prints after the event the test also waits for.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything printed since the capture began.
    std::string text() const;
    // Ends the capture (the output goes where it went before) and returns everything it took.
    std::string finish();

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace stillmoor::testing
