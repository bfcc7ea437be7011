#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace stillmoor::testing {

// Has SQLite take the files named here for files it cannot write, where a test cannot make a file
// so (as root, whose writes no mode stops; a file system that cannot be mounted read-only): an
// open for writing is made for reading only, as SQLite's own open falls back when the file refuses
// it, and its file layer answers that the file cannot be written. While it lives, it is SQLite's
// default file layer, over the one before; connections opened meanwhile keep it. One at a time.
class UnwritableForSqlite {
public:
    UnwritableForSqlite();
    ~UnwritableForSqlite();
    UnwritableForSqlite(const UnwritableForSqlite&) = delete;
    UnwritableForSqlite& operator=(const UnwritableForSqlite&) = delete;

    void refuse(const std::filesystem::path& file);
    // Refused as it is for an account that is not root: while its mode lets its owner not write.
    void refuseByMode(const std::filesystem::path& file);
    void allow(const std::filesystem::path& file);
};

// Has SQLite's writes to the files of one database fail, as on a full disk (SQLITE_FULL) or a disk
// that fails (SQLITE_IOERR_WRITE), while it is armed: every write to the database, its write-ahead
// log or its journal, or those only whose bytes hold `holding` (a value written into a page). While
// it lives, it is SQLite's default file layer, over the one before; connections opened meanwhile
// keep it, those opened before never meet it. One at a time.
class FailingWrites {
public:
    enum class Fault { full, ioError };

    FailingWrites();
    ~FailingWrites();
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

    void arm(const std::filesystem::path& database, Fault fault = Fault::full, std::string holding = {});
    void disarm();
    // How many writes failed since it was armed.
    int failed() const;
};

// A file that this process, and every process of its account, really cannot open for writing, as
// on a read-only mount: mode 0444 for an account that is not root, the immutable flag for root.
// Writable again, as before, once it ends. holds() is false where neither can be had (root without
// the right to set the flag, a file system without it): a test has nothing to try then. Made and
// ended while this process holds no connection to the file, whose locks a descriptor of the file
// closed here would drop.
class UnwritableFile {
public:
    explicit UnwritableFile(std::filesystem::path file);
    ~UnwritableFile();
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    bool holds() const { return holds_; }
    // Writable again.
    void end();

private:
    std::filesystem::path file_;
    std::optional<std::filesystem::perms> formerMode_;
    bool immutable_ = false;
    bool holds_ = false;
};

// A folder to which nobody can add a file while this lives, as on read-only media: mounted over
// itself for reading only, or made immutable (its files can still be written then). Both need root
// (and the first the right to mount); holds() is false where the way asked for cannot be had, and a
// test has nothing to try then. The folder is as before once this ends, however the test ends: the
// mount is detached even while a process holds files open on it.
class UnwritableFolder {
public:
    enum class Way { readOnlyMount, immutableFlag };

    UnwritableFolder(std::filesystem::path folder, Way way);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool holds() const { return holds_; }
    // Writable again.
    void end();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    bool immutable_ = false;
    bool holds_ = false;
};

// The ways a test can make a folder unwritable here, named for its cases; none where neither can be had.
std::vector<UnwritableFolder::Way> unwritableFolderWays(const std::filesystem::path& scratch);
const char* wayName(UnwritableFolder::Way way);

}  // namespace stillmoor::testing
