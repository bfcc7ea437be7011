/*
 * Makes files unwritable for tests, either to SQLite alone or in the file system itself.
 * UnwritableForSqlite and FailingWrites each keep a function-local static file layer, built on
 * first construction over the layer that was SQLite's default then, registered as the default by
 * each constructor and unregistered by the destructor; calls they do not replace go to the layer
 * below. The first makes read-write opens and access checks of refused paths read-only, the second
 * wraps each opened file and fails its writes while armed. UnwritableFile and UnwritableFolder
 * change a mode, the immutable flag or a mount, then probe whether writes really fail; end()
 * undoes what they changed.
 */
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
#include <string_view>

namespace stillmoor::testing {
namespace {

// The file layer over SQLite's own; it outlives every connection that took it.
struct UnwritableLayer {
    // The table SQLite is handed: a copy of below's with xOpen and xAccess replaced.
    sqlite3_vfs files{};
    sqlite3_vfs* below = nullptr;
    std::mutex mutex;
    // Keys made by unwritableKey; a path in refused always counts, one in refusedByMode only while
    // its owner-write bit is clear.
    std::set<std::string> refused;
    std::set<std::string> refusedByMode;
};

// A file layer named `name` over `below`, whose calls are all the layer below's until the caller
// replaces some: the layer below asks nothing of the layer it is handed.
sqlite3_vfs layerOver(sqlite3_vfs* below, const char* name) {
    // Copying the whole struct keeps szOsFile and every method of below, so a file buffer sized
    // for this layer can be passed to below's xOpen as it is.
    sqlite3_vfs files = *below;
    files.pNext = nullptr;
    files.zName = name;
    return files;
}

UnwritableLayer& unwritableLayer() {
    static UnwritableLayer instance;
    return instance;
}

// The same file however its path is written.
std::string unwritableKey(const std::filesystem::path& file) {
    std::error_code error;
    // weakly_canonical resolves the existing part of the path and normalizes the rest, so
    // /t/x/../a.db and /t/a.db give one key; on error the path is only normalized lexically.
    const auto canonical = std::filesystem::weakly_canonical(file, error);
    return (error ? file : canonical).lexically_normal().string();
}

bool refusedForWriting(const char* name) {
    // A null name, as SQLite passes for temporary files, is never refused.
    if (!name) return false;
    auto& files = unwritableLayer();
    const auto file = unwritableKey(name);
    std::lock_guard lock(files.mutex);
    if (files.refused.contains(file)) return true;
    std::error_code error;
    // The mode is read at each check, so a chmod during a test counts from the next open; a failed
    // stat leaves the file writable.
    const auto mode = std::filesystem::status(file, error).permissions();
    return files.refusedByMode.contains(file) && !error &&
           (mode & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

int openUnwritable(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* below = unwritableLayer().below;
    // A refused read-write open becomes read-only, with CREATE dropped because SQLite allows it
    // only with READWRITE; the layer below then reports a read-only open through outFlags.
    if ((flags & SQLITE_OPEN_READWRITE) && refusedForWriting(name)) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    return below->xOpen(below, name, file, flags, outFlags);
}

int accessUnwritable(sqlite3_vfs*, const char* name, int flags, int* result) {
    auto* below = unwritableLayer().below;
    // Only the read-write check is answered here, with 0; existence and read checks still reach
    // the layer below.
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
        files.files = layerOver(files.below, "unwritable-for-tests");
        files.files.xOpen = openUnwritable;
        files.files.xAccess = accessUnwritable;
    }
    // The second argument makes it the default, so connections opened from now on without a named
    // layer use it.
    sqlite3_vfs_register(&files.files, 1);
}

UnwritableForSqlite::~UnwritableForSqlite() {
    auto& files = unwritableLayer();
    // The table is static and outlives unregistering, so connections opened meanwhile keep
    // working; clearing the sets lets them write again and starts the next instance empty.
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

// The file layer of FailingWrites and what it is armed with; it outlives every connection that
// took it.
struct FailingLayer {
    sqlite3_vfs files{};
    sqlite3_vfs* below = nullptr;
    // One method table for all files, filled from the version of the first file opened; iVersion 0
    // means it is not filled yet.
    sqlite3_io_methods methods{};
    std::mutex mutex;
    std::string database;  // empty while disarmed
    int code = SQLITE_FULL;
    std::string holding;
    // Failed writes since the last arm; disarm leaves the count as it is.
    int failed = 0;
};

FailingLayer& failingLayer() {
    static FailingLayer instance;
    return instance;
}

// A file of the layer: the one below, which SQLite allocates right after it.
struct FailingFile {
    sqlite3_file base;
    // Points just past this struct in the same buffer, where the larger szOsFile leaves room for
    // the below file.
    sqlite3_file* below;
    // A pointer because SQLite's raw buffer runs no constructor; it is allocated in openFailing
    // and deleted in failingClose.
    std::string* name;
};

sqlite3_file* belowOf(sqlite3_file* file) { return reinterpret_cast<FailingFile*>(file)->below; }

int failingWrite(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
    auto& layer = failingLayer();
    {
        std::lock_guard lock(layer.mutex);
        const auto& name = *reinterpret_cast<FailingFile*>(file)->name;
        const std::string_view written(static_cast<const char*>(bytes), static_cast<std::size_t>(amount));
        // Names are matched by prefix, so arming on /d/x.db also fails /d/x.db-wal and
        // /d/x.db-journal; with holding "abc", a write fails only if those bytes appear in it.
        if (!layer.database.empty() && name.starts_with(layer.database) &&
            (layer.holding.empty() || written.find(layer.holding) != std::string_view::npos)) {
            ++layer.failed;
            return layer.code;
        }
    }
    auto* below = belowOf(file);
    return below->pMethods->xWrite(below, bytes, amount, offset);
}

int failingClose(sqlite3_file* file) {
    auto* failing = reinterpret_cast<FailingFile*>(file);
    const int closed = failing->below->pMethods->xClose(failing->below);
    delete failing->name;
    failing->name = nullptr;
    return closed;
}

// Every other call goes to the file below as it is.
sqlite3_io_methods passedOnMethods(int version) {
    sqlite3_io_methods methods{};
    // Matching the below file's version means SQLite calls only the shared-memory and memory-map
    // methods that version offers.
    methods.iVersion = version;
    methods.xClose = failingClose;
    methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
        return belowOf(f)->pMethods->xRead(belowOf(f), b, n, o);
    };
    methods.xWrite = failingWrite;
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return belowOf(f)->pMethods->xTruncate(belowOf(f), size);
    };
    methods.xSync = [](sqlite3_file* f, int flags) { return belowOf(f)->pMethods->xSync(belowOf(f), flags); };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return belowOf(f)->pMethods->xFileSize(belowOf(f), size);
    };
    methods.xLock = [](sqlite3_file* f, int lock) { return belowOf(f)->pMethods->xLock(belowOf(f), lock); };
    methods.xUnlock = [](sqlite3_file* f, int lock) { return belowOf(f)->pMethods->xUnlock(belowOf(f), lock); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return belowOf(f)->pMethods->xCheckReservedLock(belowOf(f), out);
    };
    methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return belowOf(f)->pMethods->xFileControl(belowOf(f), op, arg);
    };
    methods.xSectorSize = [](sqlite3_file* f) { return belowOf(f)->pMethods->xSectorSize(belowOf(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) {
        return belowOf(f)->pMethods->xDeviceCharacteristics(belowOf(f));
    };
    methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return belowOf(f)->pMethods->xShmMap(belowOf(f), region, size, extend, out);
    };
    methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return belowOf(f)->pMethods->xShmLock(belowOf(f), offset, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* f) { belowOf(f)->pMethods->xShmBarrier(belowOf(f)); };
    methods.xShmUnmap = [](sqlite3_file* f, int remove) { return belowOf(f)->pMethods->xShmUnmap(belowOf(f), remove); };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
        return belowOf(f)->pMethods->xFetch(belowOf(f), o, n, out);
    };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
        return belowOf(f)->pMethods->xUnfetch(belowOf(f), o, p);
    };
    return methods;
}

int openFailing(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto& layer = failingLayer();
    auto* failing = reinterpret_cast<FailingFile*>(file);
    // Stays null unless the open succeeds, so a failed open leaves none of this layer's methods on
    // the file.
    failing->base.pMethods = nullptr;
    failing->below = reinterpret_cast<sqlite3_file*>(failing + 1);
    const int opened = layer.below->xOpen(layer.below, name, failing->below, flags, outFlags);
    if (opened != SQLITE_OK || !failing->below->pMethods) return opened;
    {
        std::lock_guard lock(layer.mutex);
        if (layer.methods.iVersion == 0) layer.methods = passedOnMethods(failing->below->pMethods->iVersion);
    }
    // A null name gets an empty key, which cannot start with an armed, non-empty database key.
    failing->name = new std::string(name ? unwritableKey(name) : std::string());
    failing->base.pMethods = &layer.methods;
    return SQLITE_OK;
}

}  // namespace

FailingWrites::FailingWrites() {
    auto& layer = failingLayer();
    if (!layer.below) {
        layer.below = sqlite3_vfs_find(nullptr);
        layer.files = layerOver(layer.below, "failing-writes-for-tests");
        layer.files.szOsFile = static_cast<int>(sizeof(FailingFile)) + layer.below->szOsFile;
        // Only xOpen is replaced; every other file-layer call goes straight to the layer below.
        layer.files.xOpen = openFailing;
    }
    sqlite3_vfs_register(&layer.files, 1);
}

FailingWrites::~FailingWrites() {
    // Disarmed first, as connections opened through the layer keep using it after it is
    // unregistered.
    disarm();
    sqlite3_vfs_unregister(&failingLayer().files);
}

void FailingWrites::arm(const std::filesystem::path& database, Fault fault, std::string holding) {
    auto& layer = failingLayer();
    std::lock_guard lock(layer.mutex);
    layer.database = unwritableKey(database);
    layer.code = fault == Fault::full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    layer.holding = std::move(holding);
    layer.failed = 0;
}

void FailingWrites::disarm() {
    auto& layer = failingLayer();
    std::lock_guard lock(layer.mutex);
    layer.database.clear();
    layer.holding.clear();
}

int FailingWrites::failed() const {
    auto& layer = failingLayer();
    std::lock_guard lock(layer.mutex);
    return layer.failed;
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
    // As root a mode does not stop writes, so the immutable flag is used; setting it needs
    // CAP_LINUX_IMMUTABLE, and without it immutable_ stays false.
    if (::geteuid() == 0) {
        immutable_ = setImmutableFlag(file_, true);
    } else {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(file_, error);
        // symlink_status does not follow links, so a link, or anything but a regular file, is left
        // alone and holds() stays false.
        if (error || !std::filesystem::is_regular_file(status)) return;
        formerMode_ = status.permissions();
        using std::filesystem::perms;
        // Mode 0444; this overload throws nothing, so a failed chmod shows only in the probe
        // below.
        std::filesystem::permissions(file_, perms::owner_read | perms::group_read | perms::others_read, error);
    }
    // What the open of every process of this account meets now.
    const int writer = ::open(file_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    // holds_ comes from a real read-write open and is true only when that open fails.
    holds_ = writer < 0;
    if (writer >= 0) ::close(writer);
}

UnwritableFile::~UnwritableFile() { end(); }

void UnwritableFile::end() {
    // If clearing fails, immutable_ stays true so a later end() tries again.
    if (immutable_) immutable_ = !setImmutableFlag(file_, false);
    if (formerMode_) {
        std::error_code error;
        std::filesystem::permissions(file_, *formerMode_, error);
        // Reset so that a second end(), as from the destructor after an explicit call, restores
        // nothing twice.
        formerMode_.reset();
    }
    holds_ = false;
}

UnwritableFolder::UnwritableFolder(std::filesystem::path folder, Way way) : folder_(std::move(folder)) {
    if (::geteuid() != 0) return;
    if (way == Way::readOnlyMount) {
        // A bind mount of the folder over itself gives a mount whose flags can be changed alone;
        // read-only takes effect only with the remount below, and if that fails end() detaches the
        // bind again.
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
    // MNT_DETACH unmounts lazily; mounted_ stays true if the call fails.
    if (mounted_) mounted_ = ::umount2(folder_.c_str(), MNT_DETACH) != 0;
    if (immutable_) immutable_ = !setImmutableFlag(folder_, false);
    holds_ = false;
}

std::vector<UnwritableFolder::Way> unwritableFolderWays(const std::filesystem::path& scratch) {
    std::vector<UnwritableFolder::Way> ways;
    for (const auto way : {UnwritableFolder::Way::readOnlyMount, UnwritableFolder::Way::immutableFlag}) {
        const auto folder = scratch / "unwritable-folder-probe";
        // The probe folder is made and removed for each way; the temporary UnwritableFolder ends
        // with its statement, before the removal.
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
