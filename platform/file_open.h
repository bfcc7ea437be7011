#pragma once

namespace stillmoor::platform {

// open(2) for a library that opens files by their paths itself (SQLite), given to it in place of its
// own: the same flags, mode and result, except that it never waits, and that anything but a
// regular file, a folder, the random device or the null device (a named pipe, a socket, a
// terminal) is refused (-1 with errno ENXIO) rather than handed over. Opening a named pipe to read
// waits for a writer, for ever; since the check is made on what was opened, a pipe put at the path
// after the caller looked there cannot make it wait either.
int openWithoutWaiting(const char* path, int flags, int mode);

}  // namespace stillmoor::platform
