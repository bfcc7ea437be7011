#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace stillmoor::platform {

int openWithoutWaiting(const char* path, int flags, int mode) {
    const int fd = ::open(path, flags | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd < 0) return fd;
    struct stat st {};
    int refusal = 0;
    if (::fstat(fd, &st) != 0) {
        refusal = errno;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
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
