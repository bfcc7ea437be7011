#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "platform/done.h"
#include "platform/result.h"

namespace stillmoor::platform {

enum class [[nodiscard]] CreateResult{created, alreadyExists, failed};

// Why a read returned no contents.
enum class ReadFailure { none, missing, notAFile, tooLarge, failed };

struct FileRead {
    std::optional<std::string> contents;  // present exactly when `failure` is none
    ReadFailure failure = ReadFailure::none;
    std::string reason;  // for `failed`: the system's words, such as "Permission denied"
};

// Why a file, or a read of it, gave no bytes.
struct ReadError {
    ReadFailure failure = ReadFailure::failed;
    std::string reason;  // for `failed`: the system's words
};

// Who may change a file: its owner and permission bits, of the path itself (a link is not followed).
struct FileOwnership {
    unsigned uid = 0;
    unsigned mode = 0;  // the permission bits, 07777
    bool regularFile = false;

    bool operator==(const FileOwnership&) const = default;
};

// What an entry is, of the path itself (a link, not its target).
enum class FileKind { regularFile, folder, symbolicLink, namedPipe, other };

// Which file an entry is: two paths with the same identity name one file, and a path whose identity
// changed names another file than before (removed and made again, or replaced).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// Which version of a file an entry is: the file, its size, and when its contents and its entry last
// changed, to the nanosecond the system keeps. A writer changes at least one of them, unless it
// writes the same file at the same size within the same tick of the file system's clock.
struct FileVersion {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::int64_t changed = 0;   // the entry's status change, nanoseconds since 1970

    bool operator==(const FileVersion&) const = default;
};

// A regular file opened to be read in pieces.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Up to `size` bytes into `buffer`; 0 at the end; `tooLarge` when the read would go past the cap
    // the file was opened with, `failed` when the system's read fails.
    virtual Result<std::size_t, ReadError> read(char* buffer, std::size_t size) = 0;
};

// Files of the system. Folders such as the shared data folder and "/tmp" are writable by every
// account, so nothing here follows a symbolic link planted at the final path component. A change
// that fails (`Done`) says why in the system's words, for the console.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Creates `path` as a new regular file (never following a link) with exactly `mode`, whatever
    // the umask, writing `contents`. `alreadyExists` when something is at the path.
    virtual CreateResult createExclusive(const std::filesystem::path& path, unsigned mode,
                                         std::string_view contents = {}) = 0;

    // Replaces the file's contents as a whole (temporary file in the same folder, then rename),
    // with `mode` set on the new file.
    virtual Done replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) = 0;

    // The contents of a regular file of at most `maxBytes` bytes, or why there are none. Files that
    // someone else may write are read with a cap that fits their kind (read_limits.h): a larger one
    // counts as unreadable and is never taken into memory. A named pipe, a device or a folder is
    // refused at once rather than waited on.
    virtual FileRead readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const = 0;
    // The contents alone.
    std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t maxBytes) const {
        return readBounded(path, maxBytes).contents;
    }

    // A regular file to be read in pieces, of which at most `maxBytes` are given (a read past them
    // fails): memory then grows with what the caller keeps, not with the file. Anything else is
    // refused as readBounded refuses it, and a file larger than `maxBytes` already is `tooLarge`.
    // By default the file is read whole first.
    virtual Result<std::unique_ptr<FileReader>, ReadError> openForReading(const std::filesystem::path& path,
                                                                          std::uint64_t maxBytes) const;

    // Sets the mode of an existing regular file without following a link.
    virtual Done setMode(const std::filesystem::path& path, unsigned mode) = 0;

    // Creates the folder and its missing parents; done when it exists afterwards.
    virtual Done createDirectories(const std::filesystem::path& path, unsigned mode) = 0;

    // Creates `path` as a new folder (its parent must exist) with exactly `mode`, whatever the
    // umask. `alreadyExists` when something is at the path.
    virtual CreateResult createFolder(const std::filesystem::path& path, unsigned mode) = 0;

    // Creates a new folder in `parent`, named `prefix` and six random characters, that only its owner
    // can enter (0700); absent when none could be made. Nobody else can plant a file in it, even in a
    // parent that every account writes to.
    [[nodiscard]] virtual std::optional<std::filesystem::path> createTemporaryFolder(
        const std::filesystem::path& parent, std::string_view prefix) = 0;

    // Gives the entry at `from` (a file, a folder, a link itself) the name `to` in the same file
    // system; never replaces what is at `to`.
    virtual Done rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Gives the regular file at `from` the name `to` in the same file system; never a link or
    // anything else found at `from`, even one swapped in while it moves, and never replacing what
    // is at `to`.
    virtual Done renameRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Gives the regular file at `from` a second name `to` in the same file system; never a link or
    // anything else found at `from`, even one swapped in meanwhile, and never replacing what is at
    // `to`.
    virtual Done linkRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Gives the regular file at `from` the name `to` in one step, in place of the regular file
    // there, if any; never a link or anything else found at `from`, nor over anything but a
    // regular file.
    virtual Done replaceWithRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Writes the folder's entries (a name made, changed or removed in it) to the disk before it
    // returns, so that they outlast a power loss.
    virtual Done syncFolder(const std::filesystem::path& folder) = 0;

    // Removes a file or an empty folder (a link itself, never its target).
    virtual Done remove(const std::filesystem::path& path) = 0;
    // Removes the name at the path only where it is a regular file: never a folder, a link or
    // anything else there.
    virtual Done removeRegularFile(const std::filesystem::path& path) = 0;

    // Whether a lock (of any process, this one's included) covers the byte at `offset` of the
    // regular file at the path (a link is not followed); absent when nothing, or something else,
    // is there, or it cannot be told. Asking opens and closes the file, and the system then lets go
    // of every lock this process holds on it: only for a file this process holds no lock on.
    virtual std::optional<bool> byteLocked(const std::filesystem::path& path, std::uint64_t offset) const = 0;

    // True for anything at the path, a dangling link included.
    virtual bool exists(const std::filesystem::path& path) const = 0;
    virtual bool isDirectory(const std::filesystem::path& path) const = 0;
    // Whether nobody at all can add a file to the folder now: it is on a file system mounted for
    // reading only, or made immutable. Not for a folder that only this account may not write to.
    virtual bool takesNoNewFiles(const std::filesystem::path& folder) const = 0;
    virtual std::optional<std::uint64_t> size(const std::filesystem::path& path) const = 0;
    virtual std::optional<Date> modificationTime(const std::filesystem::path& path) const = 0;
    // When the entry at the path itself (a link, not its target) was made or last changed in any
    // way. Unlike the modification time, no program can set it to a time of its choosing.
    virtual std::optional<Date> statusChangeTime(const std::filesystem::path& path) const = 0;
    // Absent when nothing is at the path.
    virtual std::optional<FileOwnership> ownership(const std::filesystem::path& path) const = 0;
    // Of the entry at the path itself (a link, not its target); absent when nothing is there or it
    // cannot be asked.
    virtual std::optional<FileIdentity> identity(const std::filesystem::path& path) const = 0;
    // Of the entry at the path itself (a link, not its target); absent when nothing is there or it
    // cannot be asked.
    virtual std::optional<FileVersion> version(const std::filesystem::path& path) const = 0;
    // What the entry at the path itself is (a link, not its target); absent when nothing is there
    // or it cannot be asked.
    virtual std::optional<FileKind> kind(const std::filesystem::path& path) const = 0;

    // Names of the folder's entries, sorted, without "." and ".."; absent when it cannot be listed.
    virtual std::optional<std::vector<std::string>> list(const std::filesystem::path& folder) const = 0;
};

// The real file system of this machine.
FileSystem& realFileSystem();

}  // namespace stillmoor::platform
