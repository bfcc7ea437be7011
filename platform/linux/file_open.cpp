#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace stillmoor::platform {
namespace {

// Where SQLite reads the seed of its randomness, and what it opens on a standard descriptor it
// finds a file of its own on, rather than leave that descriptor to the next file it opens.
constexpr std::string_view kRandomDevice = "/dev/urandom";
constexpr std::string_view kNullDevice = "/dev/null";

bool takenDevice(std::string_view path) { return path == kRandomDevice || path == kNullDevice; }

}  // namespace

int openWithoutWaiting(const char* path, int flags, int mode) {
    const int fd = ::open(path, flags | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd < 0) return fd;
    struct stat st {};
    int refusal = 0;
    if (::fstat(fd, &st) != 0) {
        refusal = errno;
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !(S_ISCHR(st.st_mode) && takenDevice(path))) {
        // A pipe waits at the open, a terminal at every read: only what the library opens of its
        // own (its files, their folder, the random and null devices) is handed over.
        refusal = ENXIO;
    } else if ((flags & O_NONBLOCK) == 0) {
        // Reads and writes wait as the caller asked, for the devices that may (SQLite's randomness).
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) refusal = errno;
    }
    if (refusal == 0) return fd;
    ::close(fd);
    errno = refusal;
    return -1;
}

}  // namespace stillmoor::platform
