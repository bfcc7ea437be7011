// Loaded into a program under test (LD_PRELOAD) to make the disk misbehave for some files, as a
// slow disk or a full one would, without a file system of its own:
//   FAULT_NAME            the files' names (the last component, a shell pattern)
//   FAULT_READ_DELAY_US   each read at an offset of such a file waits this many microseconds first
//   FAULT_WRITE_ERRNO     each write at an offset to such a file fails with this error number
//   FAULT_READER_ERRNO    each read past the first byte through a descriptor of such a file opened
//                         for reading only (a reader's connection, not a writer's) fails with this
//                         error number
// Other files, and the program's other calls, are left alone.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long numberFrom(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : 0;
}

bool faulty(int fd) {
    const char* pattern = std::getenv("FAULT_NAME");
    if (!pattern) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    return ::fnmatch(pattern, slash ? slash + 1 : path, 0) == 0;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// False, with errno set, for a read that fails.
bool readAllowed(int fd, off64_t offset) {
    if (const long delay = numberFrom("FAULT_READ_DELAY_US"); delay > 0 && faulty(fd)) ::usleep(delay);
    const long error = numberFrom("FAULT_READER_ERRNO");
    if (error <= 0 || offset == 0 || (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY || !faulty(fd)) return true;
    errno = static_cast<int>(error);
    return false;
}

bool failWrite(int fd) {
    const long error = numberFrom("FAULT_WRITE_ERRNO");
    if (error <= 0 || !faulty(fd)) return false;
    errno = static_cast<int>(error);
    return true;
}

}  // namespace

extern "C" {

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto call = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    if (!readAllowed(fd, offset)) return -1;
    return call(fd, buffer, count, offset);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto call = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (!readAllowed(fd, offset)) return -1;
    return call(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    static const auto call = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (failWrite(fd)) return -1;
    return call(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const auto call = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (failWrite(fd)) return -1;
    return call(fd, buffer, count, offset);
}
}
