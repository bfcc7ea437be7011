// Loaded into a program under test (LD_PRELOAD) to hold its writes to one file for as long as a
// test wants, as a slow or busy disk would:
//   HOLD_WRITES_TO  the file's name (its last component, a shell pattern)
//   HOLD_WHILE      a file: while it exists, each write to that file waits before it is made
//   HOLD_MARK       a file made once a write waits
// The calls of the program's other threads go on meanwhile. SQLite writes through pwrite64 alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>

#include <cstdlib>
#include <cstring>

namespace {

bool exists(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0;
}

bool toHeldFile(int fd) {
    const char* pattern = std::getenv("HOLD_WRITES_TO");
    if (!pattern) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return ::fnmatch(pattern, slash ? slash + 1 : target, 0) == 0;
}

void waitWhileHeld(int fd) {
    const char* hold = std::getenv("HOLD_WHILE");
    if (!hold || !exists(hold) || !toHeldFile(fd)) return;
    if (const char* mark = std::getenv("HOLD_MARK")) {
        const int made = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0) ::close(made);
    }
    const timespec pause{0, 10 * 1000 * 1000};
    while (exists(hold)) ::nanosleep(&pause, nullptr);
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    static const auto call = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    waitWhileHeld(fd);
    return call(fd, buffer, count, offset);
}

}  // extern "C"
