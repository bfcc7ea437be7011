#pragma once

#include <functional>
#include <string>

// SQLite's file layer as a full disk, a failing disk or a slow one shows it, for the connections
// opened while a FaultyFiles lives: a layer over the default one, made the default meanwhile, that
// passes every call on but those it is told to fail or hold. Connections opened before are left
// alone; those opened meanwhile go on through the layer, with no fault, once it is gone. One at a
// time per process.
namespace stillmoor::testing {

class FaultyFiles {
public:
    FaultyFiles();
    ~FaultyFiles();
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;

    // Writes to the files whose names end with `suffix` fail with SQLite's `code` (SQLITE_FULL,
    // SQLITE_IOERR_WRITE).
    void failWrites(std::string suffix, int code);
    // Reads past the first byte of the files whose names end with `suffix` fail with SQLite's `code`
    // (SQLITE_IOERR_READ); with `readersOnly`, only through connections opened for reading only.
    void failReads(std::string suffix, int code, bool readersOnly = false);
    // Opens of the files whose names end with `suffix` fail with SQLite's `code` (SQLITE_CANTOPEN).
    void failOpens(std::string suffix, int code);
    // Calls `hook` on the reading thread as the `count`-th read of a file whose name ends with
    // `suffix` begins (counted from now), once.
    void atRead(std::string suffix, int count, std::function<void()> hook);
    // The reads of files whose names end with `suffix` since atRead was last called for it.
    int reads(const std::string& suffix) const;
};

}  // namespace stillmoor::testing
