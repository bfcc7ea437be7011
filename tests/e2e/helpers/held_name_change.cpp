// Loaded into a program under test (LD_PRELOAD) to hold it at one change of a file's name, so that a
// test can kill it there, as a crash or a power loss would cut it:
//   HOLD_AT_NAME  the new name (its last component, a shell pattern) of the link or rename to hold at
//   HOLD_AT_WHEN  "before" the call, or "after" it took effect
//   HOLD_MARK     a file made once the program is held there
// The program then waits for ever, the calls of its other threads going on.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool heldAt(const char* to) {
    const char* pattern = std::getenv("HOLD_AT_NAME");
    if (!pattern || !to) return false;
    const char* slash = std::strrchr(to, '/');
    return ::fnmatch(pattern, slash ? slash + 1 : to, 0) == 0;
}

bool before() {
    const char* when = std::getenv("HOLD_AT_WHEN");
    return when && std::strcmp(when, "before") == 0;
}

[[noreturn]] void hold() {
    if (const char* mark = std::getenv("HOLD_MARK")) {
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    for (;;) ::pause();
}

template <typename Call>
int around(const char* to, Call call) {
    const bool held = heldAt(to);
    if (held && before()) hold();
    const int result = call();
    if (held && result == 0) hold();
    return result;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    static const auto call = next<int (*)(const char*, const char*)>("rename");
    return around(to, [&] { return call(from, to); });
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static const auto call = next<int (*)(int, const char*, int, const char*)>("renameat");
    return around(to, [&] { return call(fromFolder, from, toFolder, to); });
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static const auto call = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return around(to, [&] { return call(fromFolder, from, toFolder, to, flags); });
}

int link(const char* from, const char* to) {
    static const auto call = next<int (*)(const char*, const char*)>("link");
    return around(to, [&] { return call(from, to); });
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static const auto call = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return around(to, [&] { return call(fromFolder, from, toFolder, to, flags); });
}

}  // extern "C"
