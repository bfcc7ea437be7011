/*
 * Redirects the process's standard output into an unlinked temporary file. The constructor points
 * descriptor 1 at that file and keeps a duplicate of the old descriptor. text reads the whole file
 * by offset, so the shared write position never moves. finish restores the old descriptor once,
 * and the destructor finishes if needed before closing the file.
 */
#include "tests/support/console_capture.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace stillmoor::testing {

ConsoleCapture::ConsoleCapture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stillmoor-console-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    file_ = mkstemp(name.data());
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    // Only the descriptor is needed: the file goes with it.
    unlink(name.data());
    // Flushing first sends text buffered before the capture to the old output, not into the file.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0 || dup2(file_, STDOUT_FILENO) < 0) {
        close(file_);
        if (saved_ >= 0) close(saved_);
        throw std::runtime_error("the standard output could not be captured");
    }
}

ConsoleCapture::~ConsoleCapture() {
    if (saved_ >= 0) finish();
    close(file_);
}

std::string ConsoleCapture::text() const {
    std::fflush(stdout);
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t got = pread(file_, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

std::string ConsoleCapture::finish() {
    // A second finish only rereads the file, which stays open until destruction.
    if (saved_ < 0) return text();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    return text();
}

}  // namespace stillmoor::testing
