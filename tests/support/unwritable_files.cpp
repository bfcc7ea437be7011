#include "tests/support/unwritable_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <set>
#include <string>

namespace stillmoor::testing {
namespace {

// The file layer over SQLite's own; it outlives every connection that took it.
struct UnwritableLayer {
    sqlite3_vfs files{};
    sqlite3_vfs* below = nullptr;
    std::mutex mutex;
    std::set<std::string> refused;
    std::set<std::string> refusedByMode;
};

UnwritableLayer& unwritableLayer() {
    static UnwritableLayer instance;
    return instance;
}

// The same file however its path is written.
std::string unwritableKey(const std::filesystem::path& file) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(file, error);
    return (error ? file : canonical).lexically_normal().string();
}

bool refusedForWriting(const char* name) {
    if (!name) return false;
    auto& files = unwritableLayer();
    const auto file = unwritableKey(name);
    std::lock_guard lock(files.mutex);
    if (files.refused.contains(file)) return true;
    std::error_code error;
    const auto mode = std::filesystem::status(file, error).permissions();
    return files.refusedByMode.contains(file) && !error &&
           (mode & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

int openUnwritable(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* below = unwritableLayer().below;
    if ((flags & SQLITE_OPEN_READWRITE) && refusedForWriting(name)) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    return below->xOpen(below, name, file, flags, outFlags);
}

int accessUnwritable(sqlite3_vfs*, const char* name, int flags, int* result) {
    auto* below = unwritableLayer().below;
    if (flags == SQLITE_ACCESS_READWRITE && refusedForWriting(name)) {
        *result = 0;
        return SQLITE_OK;
    }
    return below->xAccess(below, name, flags, result);
}

}  // namespace

UnwritableForSqlite::UnwritableForSqlite() {
    auto& files = unwritableLayer();
    if (!files.below) {
        files.below = sqlite3_vfs_find(nullptr);
        // Every other call is the layer below's, which asks nothing of the layer it is handed.
        files.files = *files.below;
        files.files.pNext = nullptr;
        files.files.zName = "unwritable-for-tests";
        files.files.xOpen = openUnwritable;
        files.files.xAccess = accessUnwritable;
    }
    sqlite3_vfs_register(&files.files, 1);
}

UnwritableForSqlite::~UnwritableForSqlite() {
    auto& files = unwritableLayer();
    sqlite3_vfs_unregister(&files.files);
    std::lock_guard lock(files.mutex);
    files.refused.clear();
    files.refusedByMode.clear();
}

void UnwritableForSqlite::refuse(const std::filesystem::path& file) {
    auto& files = unwritableLayer();
    std::lock_guard lock(files.mutex);
    files.refused.insert(unwritableKey(file));
}

void UnwritableForSqlite::refuseByMode(const std::filesystem::path& file) {
    auto& files = unwritableLayer();
    std::lock_guard lock(files.mutex);
    files.refusedByMode.insert(unwritableKey(file));
}

void UnwritableForSqlite::allow(const std::filesystem::path& file) {
    auto& files = unwritableLayer();
    std::lock_guard lock(files.mutex);
    files.refused.erase(unwritableKey(file));
    files.refusedByMode.erase(unwritableKey(file));
}

namespace {

// Sets or clears the immutable flag; false where that cannot be done.
bool setImmutableFlag(const std::filesystem::path& file, bool immutable) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

UnwritableFile::UnwritableFile(std::filesystem::path file) : file_(std::move(file)) {
    if (::geteuid() == 0) {
        immutable_ = setImmutableFlag(file_, true);
    } else {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(file_, error);
        if (error || !std::filesystem::is_regular_file(status)) return;
        formerMode_ = status.permissions();
        using std::filesystem::perms;
        std::filesystem::permissions(file_, perms::owner_read | perms::group_read | perms::others_read, error);
    }
    // What the open of every process of this account meets now.
    const int writer = ::open(file_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    holds_ = writer < 0;
    if (writer >= 0) ::close(writer);
}

UnwritableFile::~UnwritableFile() { end(); }

void UnwritableFile::end() {
    if (immutable_) immutable_ = !setImmutableFlag(file_, false);
    if (formerMode_) {
        std::error_code error;
        std::filesystem::permissions(file_, *formerMode_, error);
        formerMode_.reset();
    }
    holds_ = false;
}

UnwritableFolder::UnwritableFolder(std::filesystem::path folder, Way way) : folder_(std::move(folder)) {
    if (::geteuid() != 0) return;
    if (way == Way::readOnlyMount) {
        mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            end();
            return;
        }
    } else {
        immutable_ = setImmutableFlag(folder_, true);
    }
    // What every process meets now.
    holds_ = ::access(folder_.c_str(), W_OK) != 0 && (errno == EROFS || errno == EPERM);
}

UnwritableFolder::~UnwritableFolder() { end(); }

void UnwritableFolder::end() {
    if (mounted_) mounted_ = ::umount2(folder_.c_str(), MNT_DETACH) != 0;
    if (immutable_) immutable_ = !setImmutableFlag(folder_, false);
    holds_ = false;
}

std::vector<UnwritableFolder::Way> unwritableFolderWays(const std::filesystem::path& scratch) {
    std::vector<UnwritableFolder::Way> ways;
    for (const auto way : {UnwritableFolder::Way::readOnlyMount, UnwritableFolder::Way::immutableFlag}) {
        const auto folder = scratch / "unwritable-folder-probe";
        std::filesystem::create_directories(folder);
        if (UnwritableFolder(folder, way).holds()) ways.push_back(way);
        std::filesystem::remove(folder);
    }
    return ways;
}

const char* wayName(UnwritableFolder::Way way) {
    return way == UnwritableFolder::Way::readOnlyMount ? "a read-only mount" : "an immutable folder";
}

}  // namespace stillmoor::testing
