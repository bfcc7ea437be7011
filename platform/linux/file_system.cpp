/*
 * Implements the FileSystem interface with direct POSIX and Linux calls, handed out as a single
 * static instance by realFileSystem. Reads go through openRegularFile, which refuses non-regular
 * and oversize files before reading, then either read all at once or through a DescriptorReader
 * that enforces the same cap. New files are created exclusively at 0600 and given their mode
 * afterwards. The rename and link methods pin the source with an O_PATH descriptor and compare
 * device and inode afterwards, undoing the new name when another file took it. Failures carry the
 * strerror text of errno.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/linux/descriptor.h"

namespace stillmoor::platform {
namespace {

// The system's text for the error of the call that just failed.
Failed<std::string> lastError() { return failed(std::strerror(errno != 0 ? errno : EIO)); }

// The same, for a read.
Failed<ReadError> readError() { return {{ReadFailure::failed, std::move(lastError().reason)}}; }

// Loops over short writes and retries on EINTR; false on any other error, with errno left by the
// failing write. Empty contents succeed at once.
bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether the entry at `path` itself is the file `pinned` describes.
bool sameFile(const std::filesystem::path& path, const struct stat& pinned) {
    struct stat now {};
    // lstat, so a symbolic link put at `path` counts as a different file even when it points at
    // the pinned one.
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == pinned.st_dev && now.st_ino == pinned.st_ino;
}

// Eight characters out of the 36 lowercase letters and digits (sizeof counts the terminating zero,
// hence the minus one), from a generator each thread seeds once.
std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    for (auto& c : s) c = kChars[generator() % (sizeof(kChars) - 1)];
    return s;
}

// A regular file of at most `maxBytes` bytes, opened for reading, or why not.
Result<Descriptor, ReadError> openRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // Opening a named pipe would wait for a writer, for ever.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        // A missing file, or a path through something that is not a folder, is reported as missing
        // with no reason text.
        if (errno == ENOENT || errno == ENOTDIR) return Failed{ReadError{ReadFailure::missing, {}}};
        return readError();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return readError();
    // Checked on the open descriptor, so a name swapped afterwards cannot change what is read.
    if (!S_ISREG(st.st_mode)) return Failed{ReadError{ReadFailure::notAFile, {}}};
    // The stated size is only a first check; both readers enforce the cap again while reading.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return Failed{ReadError{ReadFailure::tooLarge, {}}};
    return fd;
}

// Reads a file opened by openRegularFile piece by piece, with `left_` the bytes still allowed.
class DescriptorReader final : public FileReader {
public:
    DescriptorReader(Descriptor fd, std::uint64_t maxBytes) : fd_(std::move(fd)), left_(maxBytes) {}

    Result<std::size_t, ReadError> read(char* buffer, std::size_t size) override {
        // One byte past the cap tells a file that grew past it from one that ends there.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_ + 1));
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return readError();
            // With maxBytes 10 and 10 bytes already read, left_ is 0 and want is 1: one more byte
            // fails as tooLarge, while a read of 0 reports the end.
            if (static_cast<std::uint64_t>(n) > left_) return Failed{ReadError{ReadFailure::tooLarge, {}}};
            left_ -= static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
    }

private:
    Descriptor fd_;
    std::uint64_t left_;
};

class LinuxFileSystem final : public FileSystem {
public:
    // O_EXCL with O_NOFOLLOW fails on any existing entry, a link included; the mode is set by
    // fchmod after the open, so the umask does not trim it.
    CreateResult createExclusive(const std::filesystem::path& path, unsigned mode, std::string_view contents) override {
        Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) return errno == EEXIST ? CreateResult::alreadyExists : CreateResult::failed;
        bool ok = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && writeAll(fd.get(), contents);
        // Closed even after a failed write; a failing close alone also makes the result failed.
        ok = fd.close() && ok;
        return ok ? CreateResult::created : CreateResult::failed;
    }

    // Writes a sibling named path plus ".tmp-" and a random suffix, syncs it and renames it over
    // `path`, so readers see the old or the new contents whole; on failure the temporary is
    // unlinked.
    Done replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) override {
        auto temporary = path;
        temporary += ".tmp-" + randomSuffix();
        Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) return lastError();
        Done done;
        if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0 || !writeAll(fd.get(), contents) ||
            ::fsync(fd.get()) != 0)
            done = lastError();
        // Some file systems tell of a failed write only when the file is closed.
        if (!fd.close() && done) done = lastError();
        if (done && ::rename(temporary.c_str(), path.c_str()) != 0) done = lastError();
        if (!done) ::unlink(temporary.c_str());
        return done;
    }

    // Reads through a 64 KiB buffer until end of file; a file longer than maxBytes yields tooLarge
    // and no contents.
    FileRead readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const override {
        auto opened = openRegularFile(path, maxBytes);
        if (!opened) return {std::nullopt, opened.reason().failure, opened.reason().reason};
        const Descriptor fd = std::move(*opened);
        std::string result;
        char buffer[65536];
        for (;;) {
            // One byte past the cap tells a file that grew, or one whose size the system does not
            // report (the process table's), from one that fits.
            const std::uint64_t room = maxBytes - std::min<std::uint64_t>(maxBytes, result.size()) + 1;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, room));
            ssize_t n = ::read(fd.get(), buffer, want);
            if (n < 0) {
                if (errno == EINTR) continue;
                return {std::nullopt, ReadFailure::failed, std::move(readError().reason.reason)};
            }
            if (n == 0) break;
            result.append(buffer, static_cast<std::size_t>(n));
            if (result.size() > maxBytes) return {std::nullopt, ReadFailure::tooLarge, {}};
        }
        return {std::move(result), ReadFailure::none, {}};
    }

    // Same opening checks as readBounded, but the caller pulls the bytes through a
    // DescriptorReader holding the same cap.
    Result<std::unique_ptr<FileReader>, ReadError> openForReading(const std::filesystem::path& path,
                                                                  std::uint64_t maxBytes) const override {
        auto opened = openRegularFile(path, maxBytes);
        if (!opened) return Failed{opened.reason()};
        return std::unique_ptr<FileReader>(std::make_unique<DescriptorReader>(std::move(*opened), maxBytes));
    }

    // O_NOFOLLOW refuses a symbolic link rather than change its target, and O_NONBLOCK keeps a
    // named pipe from holding the open.
    Done setMode(const std::filesystem::path& path, unsigned mode) override {
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!fd.valid() || ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return lastError();
        return {};
    }

    // Makes missing ancestors first, root downwards, all with `mode` as trimmed by the umask; an
    // existing entry is accepted only if it is a folder (links followed), so a file in the way
    // fails as ENOTDIR.
    Done createDirectories(const std::filesystem::path& path, unsigned mode) override {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return {};
        if (path.has_parent_path() && path.parent_path() != path) {
            if (auto parent = createDirectories(path.parent_path(), mode); !parent) return parent;
        }
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return lastError();
        if (!std::filesystem::is_directory(path, ec)) return failed(std::strerror(ENOTDIR));
        return {};
    }

    CreateResult createFolder(const std::filesystem::path& path, unsigned mode) override {
        // Made closed first, so that nobody can use it before it has its mode.
        if (::mkdir(path.c_str(), 0700) != 0)
            return errno == EEXIST ? CreateResult::alreadyExists : CreateResult::failed;
        // Reopened without following a link, so a link put in its place is not changed; a failure
        // here leaves the folder at 0700.
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() || ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return CreateResult::failed;
        return CreateResult::created;
    }

    // mkdtemp replaces the six X's with a unique suffix and makes the folder at 0700; on failure
    // no reason is kept.
    [[nodiscard]] std::optional<std::filesystem::path> createTemporaryFolder(const std::filesystem::path& parent,
                                                                             std::string_view prefix) override {
        std::string pattern = (parent / prefix).string() + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
        return std::filesystem::path(pattern);
    }

    // RENAME_NOREPLACE turns an existing entry at `to` into a failure (EEXIST) instead of
    // replacing it.
    Done rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return lastError();
        return {};
    }

    Done renameRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Pinned first, so that whatever is moved can be told from the file that was looked at.
        Descriptor pinned(::open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat looked {};
        // With O_PATH and O_NOFOLLOW a symbolic link is opened itself, so fstat describes the
        // entry, not its target.
        if (!pinned.valid() || ::fstat(pinned.get(), &looked) != 0) return lastError();
        if (!S_ISREG(looked.st_mode)) return failed("not a regular file");
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            if (sameFile(to, looked)) return {};
            // Swapped in between: whatever it is goes back.
            (void)::renameat2(AT_FDCWD, to.c_str(), AT_FDCWD, from.c_str(), RENAME_NOREPLACE);
            return failed("the file was replaced while it was moved");
        }
        // A file system without the flag: a second name, which cannot replace one either.
        if (errno != EINVAL && errno != ENOSYS) return lastError();
        if (::link(from.c_str(), to.c_str()) != 0) return lastError();
        if (!sameFile(to, looked)) {
            (void)::unlink(to.c_str());
            return failed("the file was replaced while it was moved");
        }
        // The old name goes only while it still names the file moved.
        if (sameFile(from, looked)) (void)::unlink(from.c_str());
        return {};
    }

    // Gives the pinned regular file the extra name `to`, keeping `from`; an existing `to` makes
    // linkat fail.
    Done linkRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Descriptor pinned(::open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat looked {};
        if (!pinned.valid() || ::fstat(pinned.get(), &looked) != 0) return lastError();
        if (!S_ISREG(looked.st_mode)) return failed("not a regular file");
        // A link at `from` itself is given the name, never followed.
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return lastError();
        if (sameFile(to, looked)) return {};
        (void)::unlink(to.c_str());
        return failed("the file was replaced while it was linked");
    }

    // Unlike the methods above it replaces `to`, but only when `to` is missing or a regular file;
    // once renamed the old `to` is gone, so a swap is reported, not undone.
    Done replaceWithRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Descriptor pinned(::open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat looked {};
        if (!pinned.valid() || ::fstat(pinned.get(), &looked) != 0) return lastError();
        if (!S_ISREG(looked.st_mode)) return failed("not a regular file");
        struct stat there {};
        // A failing lstat, as for a missing `to`, lets the rename go ahead.
        if (::lstat(to.c_str(), &there) == 0 && !S_ISREG(there.st_mode))
            return failed("not a regular file in its place");
        if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
        if (!sameFile(to, looked)) return failed("the file was replaced while it was moved");
        return {};
    }

    // Syncing the folder itself makes new names and renames in it durable, which fsync of a file
    // does not cover.
    Done syncFolder(const std::filesystem::path& folder) override {
        Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid() || ::fsync(fd.get()) != 0) return lastError();
        return {};
    }

    // Removes a file, link or empty folder: unlink refuses folders with EISDIR or EPERM, and rmdir
    // is tried then; otherwise the error is the last failing call's.
    Done remove(const std::filesystem::path& path) override {
        if (::unlink(path.c_str()) == 0) return {};
        if ((errno == EISDIR || errno == EPERM) && ::rmdir(path.c_str()) == 0) return {};
        return lastError();
    }

    Done removeRegularFile(const std::filesystem::path& path) override {
        struct stat st {};
        // lstat, so a symbolic link is refused even when it points at a regular file.
        if (::lstat(path.c_str(), &st) != 0) return lastError();
        if (!S_ISREG(st.st_mode)) return failed("not a regular file");
        // A folder swapped in meanwhile is never removed by unlink; a link would be, itself alone.
        if (::unlink(path.c_str()) != 0) return lastError();
        return {};
    }

    // Whether some lock conflicts with a write lock on the byte at `offset`; nullopt when the file
    // cannot be opened, is not regular, or the query fails.
    std::optional<bool> byteLocked(const std::filesystem::path& path, std::uint64_t offset) const override {
        // Opening a named pipe would wait for a writer.
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        // A lock of the descriptor's own kind meets every other process's and this one's alike.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(offset);
        lock.l_len = 1;
        if (::fcntl(fd.get(), F_OFD_GETLK, &lock) != 0) return std::nullopt;
        // The query leaves l_type as F_UNLCK when nothing would block the lock, and otherwise
        // describes a conflicting one.
        return lock.l_type != F_UNLCK;
    }

    // lstat, so a dangling symbolic link still exists.
    bool exists(const std::filesystem::path& path) const override {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }

    // stat follows links, so a link to a folder counts.
    bool isDirectory(const std::filesystem::path& path) const override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // True only for a read-only file system or EPERM; a plain lack of permission (EACCES) or a
    // missing folder gives false.
    bool takesNoNewFiles(const std::filesystem::path& folder) const override {
        // For want of permission the folder's owner, or root, could still add one.
        return ::access(folder.c_str(), W_OK) != 0 && (errno == EROFS || errno == EPERM);
    }

    std::optional<std::uint64_t> size(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::optional<Date> modificationTime(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return Date::fromSecondsSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                          static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
    }

    // Uses lstat, unlike modificationTime, so a link's own change time is given.
    std::optional<Date> statusChangeTime(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return Date::fromSecondsSince1970(static_cast<double>(st.st_ctim.tv_sec) +
                                          static_cast<double>(st.st_ctim.tv_nsec) / 1e9);
    }

    // Permission and special bits only (07777 drops the type bits); links are not followed.
    std::optional<FileOwnership> ownership(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return FileOwnership{static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777),
                             S_ISREG(st.st_mode)};
    }

    std::optional<FileIdentity> identity(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    // Identity plus size and both times in nanoseconds, for telling one state of the entry from
    // another.
    std::optional<FileVersion> version(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        auto nanoseconds = [](const timespec& time) {
            return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        };
        return FileVersion{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                           static_cast<std::uint64_t>(st.st_size),
                           nanoseconds(st.st_mtim),
                           nanoseconds(st.st_ctim)};
    }

    std::optional<FileKind> kind(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        if (S_ISREG(st.st_mode)) return FileKind::regularFile;
        if (S_ISDIR(st.st_mode)) return FileKind::folder;
        if (S_ISLNK(st.st_mode)) return FileKind::symbolicLink;
        if (S_ISFIFO(st.st_mode)) return FileKind::namedPipe;
        return FileKind::other;
    }

    // Names in byte order without "." and ".."; nullopt only when the folder cannot be opened,
    // since a readdir error ends the loop as the end would.
    std::optional<std::vector<std::string>> list(const std::filesystem::path& folder) const override {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return std::nullopt;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

// One function-local static, built on first use and shared by every caller.
FileSystem& realFileSystem() {
    static LinuxFileSystem fileSystem;
    return fileSystem;
}

}  // namespace stillmoor::platform
