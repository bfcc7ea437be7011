/*
 * Puts a SQLite VFS over the default one that fails or hooks chosen calls by file-name suffix. The
 * FaultyFiles constructor builds the process-wide State once, clears earlier faults and registers
 * the layer as default. The destructor clears faults and makes the lower VFS default again. Each
 * opened file keeps its own header followed by the lower VFS's file in one buffer. Every method
 * but open, read and write passes straight to that lower file. The fault settings sit under one
 * mutex shared by the setters and the open, read and write paths.
 */
#include "tests/support/faulty_files.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string_view>

namespace stillmoor::testing {

namespace {

// Lives as long as the process: connections opened through the layer may outlive a FaultyFiles.
struct State {
    // The VFS given to SQLite; its pAppData points back to this State, which layerOpen reads.
    sqlite3_vfs layer{};
    // The default VFS found at the first construction; null means the layer has not been built
    // yet.
    sqlite3_vfs* below = nullptr;
    sqlite3_io_methods methods{};

    // Guards every fault field, since reads and writes arrive on whichever thread runs a
    // connection.
    mutable std::mutex mutex;
    std::string writeSuffix;
    int writeCode = 0;
    std::string readSuffix;
    int readCode = 0;
    bool readersOnly = false;
    std::string openSuffix;
    int openCode = 0;
    std::string hookSuffix;
    int hookAt = 0;
    // Counts reads of hookSuffix files since atRead; the hook fires when this reaches hookAt.
    int hookReads = 0;
    std::function<void()> hook;

    // Emptying each suffix is enough: endsWith never matches an empty suffix, so codes,
    // readersOnly and counters can stay as they are.
    void clear() {
        std::lock_guard lock(mutex);
        writeSuffix.clear();
        readSuffix.clear();
        openSuffix.clear();
        hookSuffix.clear();
        hook = nullptr;
    }
};

State& layerState() {
    // Allocated once and never deleted, so the VFS and method table stay valid even during static
    // destruction.
    static State* state = new State;
    return *state;
}

// A file of the layer: the one below it follows it in the same allocation.
struct LayerFile {
    // Must stay the first member so SQLite's sqlite3_file pointer can be cast to a LayerFile.
    sqlite3_file base;
    // Heap copy made in layerOpen only after a successful lower open; layerClose deletes it.
    std::string* name;
    bool reader;
    sqlite3_file* below() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

LayerFile* layerFile(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file); }

// Example: "/data/main.db-wal" ends with "-wal"; an empty suffix never matches.
bool endsWith(const std::string& name, const std::string& suffix) {
    return !suffix.empty() && std::string_view(name).ends_with(suffix);
}

int layerClose(sqlite3_file* file) {
    auto* f = layerFile(file);
    // Closes the lower file first, then frees the name copied at open.
    const int closed = f->below()->pMethods ? f->below()->pMethods->xClose(f->below()) : SQLITE_OK;
    delete f->name;
    return closed;
}

int layerRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = layerFile(file);
    // The hook is taken out under the lock but run after it is released, so the hook may call the
    // FaultyFiles setters without deadlocking.
    std::function<void()> hook;
    int code = SQLITE_OK;
    {
        std::lock_guard lock(layerState().mutex);
        // Every read of a matching file is counted, even after the hook fired, and reads reports
        // the count. With atRead("db", 3, h), reads 1 and 2 only count, the third takes h, and
        // later reads find no hook.
        if (endsWith(*f->name, layerState().hookSuffix) && ++layerState().hookReads == layerState().hookAt) {
            hook = std::move(layerState().hook);
            layerState().hook = nullptr;
        }
        const auto& s = layerState();
        // A read starting at offset 0 always passes; one at offset 4096 of a matching file fails.
        // readersOnly limits this to files opened with SQLITE_OPEN_READONLY.
        if ((f->reader || !s.readersOnly) && offset > 0 && endsWith(*f->name, s.readSuffix)) code = s.readCode;
    }
    if (hook) hook();
    // A failing code skips the lower read entirely, after any hook has run.
    if (code != SQLITE_OK) return code;
    return f->below()->pMethods->xRead(f->below(), buffer, amount, offset);
}

int layerWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = layerFile(file);
    {
        std::lock_guard lock(layerState().mutex);
        // A matching write returns writeCode without calling the lower file, so none of its bytes
        // reach the disk.
        if (endsWith(*f->name, layerState().writeSuffix)) return layerState().writeCode;
    }
    return f->below()->pMethods->xWrite(f->below(), buffer, amount, offset);
}

// Calls the lower file's method of that name with the lower file first; ##__VA_ARGS__ drops the
// comma when no arguments follow.
#define PASS_ON(member, ...) layerFile(file)->below()->pMethods->member(layerFile(file)->below(), ##__VA_ARGS__)

int layerTruncate(sqlite3_file* file, sqlite3_int64 size) { return PASS_ON(xTruncate, size); }
int layerSync(sqlite3_file* file, int flags) { return PASS_ON(xSync, flags); }
int layerFileSize(sqlite3_file* file, sqlite3_int64* size) { return PASS_ON(xFileSize, size); }
int layerLock(sqlite3_file* file, int lock) { return PASS_ON(xLock, lock); }
int layerUnlock(sqlite3_file* file, int lock) { return PASS_ON(xUnlock, lock); }
int layerCheckReservedLock(sqlite3_file* file, int* out) { return PASS_ON(xCheckReservedLock, out); }
int layerFileControl(sqlite3_file* file, int op, void* argument) { return PASS_ON(xFileControl, op, argument); }
int layerSectorSize(sqlite3_file* file) { return PASS_ON(xSectorSize); }
int layerDeviceCharacteristics(sqlite3_file* file) { return PASS_ON(xDeviceCharacteristics); }
int layerShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return PASS_ON(xShmMap, region, size, extend, out);
}
int layerShmLock(sqlite3_file* file, int offset, int n, int flags) { return PASS_ON(xShmLock, offset, n, flags); }
void layerShmBarrier(sqlite3_file* file) { PASS_ON(xShmBarrier); }
int layerShmUnmap(sqlite3_file* file, int deleteFlag) { return PASS_ON(xShmUnmap, deleteFlag); }
int layerFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return PASS_ON(xFetch, offset, amount, out);
}
int layerUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) { return PASS_ON(xUnfetch, offset, pointer); }

#undef PASS_ON

int layerOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* state = static_cast<State*>(vfs->pAppData);
    auto* f = layerFile(file);
    // SQLite calls xClose only when pMethods is non-null, so it stays null until the lower open
    // has succeeded.
    f->base.pMethods = nullptr;
    {
        std::lock_guard lock(state->mutex);
        // Failing here returns before the lower open, so the file is not created. A null name, as
        // for temporary files, skips the check.
        if (name && endsWith(name, state->openSuffix)) return state->openCode;
    }
    const int opened = state->below->xOpen(state->below, name, f->below(), flags, outFlags);
    // On a lower failure its code is passed on and this file stays without methods.
    if (opened != SQLITE_OK || !f->below()->pMethods) return opened;
    f->name = new std::string(name ? name : "");
    // Recorded for failReads' readersOnly.
    f->reader = (flags & SQLITE_OPEN_READONLY) != 0;
    f->base.pMethods = &state->methods;
    return SQLITE_OK;
}

// Recovers the lower VFS through pAppData, which points at State.
sqlite3_vfs* below(sqlite3_vfs* vfs) { return static_cast<State*>(vfs->pAppData)->below; }

int layerDelete(sqlite3_vfs* vfs, const char* name, int sync) { return below(vfs)->xDelete(below(vfs), name, sync); }
int layerAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return below(vfs)->xAccess(below(vfs), name, flags, out);
}
int layerFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return below(vfs)->xFullPathname(below(vfs), name, size, out);
}
int layerRandomness(sqlite3_vfs* vfs, int size, char* out) { return below(vfs)->xRandomness(below(vfs), size, out); }
int layerSleep(sqlite3_vfs* vfs, int microseconds) { return below(vfs)->xSleep(below(vfs), microseconds); }
int layerCurrentTime(sqlite3_vfs* vfs, double* out) { return below(vfs)->xCurrentTime(below(vfs), out); }
int layerGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return below(vfs)->xGetLastError(below(vfs), size, out);
}
int layerCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return below(vfs)->xCurrentTimeInt64(below(vfs), out);
}
int layerSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return below(vfs)->xSetSystemCall(below(vfs), name, call);
}
sqlite3_syscall_ptr layerGetSystemCall(sqlite3_vfs* vfs, const char* name) {
    return below(vfs)->xGetSystemCall(below(vfs), name);
}
const char* layerNextSystemCall(sqlite3_vfs* vfs, const char* name) {
    return below(vfs)->xNextSystemCall(below(vfs), name);
}

}  // namespace

FaultyFiles::FaultyFiles() {
    auto& s = layerState();
    s.clear();
    // Built only once per process; later constructions re-register the same layer.
    if (!s.below) {
        s.below = sqlite3_vfs_find(nullptr);
        // Version 3 covers the system-call entries set below.
        s.layer.iVersion = 3;
        s.layer.szOsFile = static_cast<int>(sizeof(LayerFile)) + s.below->szOsFile;
        s.layer.mxPathname = s.below->mxPathname;
        s.layer.zName = "stillmoor-faulty-files";
        s.layer.pAppData = &s;
        s.layer.xOpen = layerOpen;
        s.layer.xDelete = layerDelete;
        s.layer.xAccess = layerAccess;
        s.layer.xFullPathname = layerFullPathname;
        s.layer.xDlOpen = s.below->xDlOpen;
        s.layer.xDlError = s.below->xDlError;
        s.layer.xDlSym = s.below->xDlSym;
        s.layer.xDlClose = s.below->xDlClose;
        s.layer.xRandomness = layerRandomness;
        s.layer.xSleep = layerSleep;
        s.layer.xCurrentTime = layerCurrentTime;
        s.layer.xGetLastError = layerGetLastError;
        s.layer.xCurrentTimeInt64 = layerCurrentTimeInt64;
        s.layer.xSetSystemCall = layerSetSystemCall;
        s.layer.xGetSystemCall = layerGetSystemCall;
        s.layer.xNextSystemCall = layerNextSystemCall;
        // Version 3 of the io methods requires the shared-memory and fetch entries after the first
        // ten.
        s.methods = {3,
                     layerClose,
                     layerRead,
                     layerWrite,
                     layerTruncate,
                     layerSync,
                     layerFileSize,
                     layerLock,
                     layerUnlock,
                     layerCheckReservedLock,
                     layerFileControl,
                     layerSectorSize,
                     layerDeviceCharacteristics,
                     layerShmMap,
                     layerShmLock,
                     layerShmBarrier,
                     layerShmUnmap,
                     layerFetch,
                     layerUnfetch};
    }
    // With makeDefault 1, connections that name no VFS use the layer; registering the same object
    // again only makes it default.
    sqlite3_vfs_register(&s.layer, 1);
}

FaultyFiles::~FaultyFiles() {
    auto& s = layerState();
    s.clear();
    // Connections opened meanwhile keep pointing at the layer, which stays valid because State is
    // never freed.
    sqlite3_vfs_unregister(&s.layer);
    sqlite3_vfs_register(s.below, 1);
}

void FaultyFiles::failWrites(std::string suffix, int code) {
    auto& s = layerState();
    std::lock_guard lock(s.mutex);
    s.writeSuffix = std::move(suffix);
    s.writeCode = code;
}

void FaultyFiles::failReads(std::string suffix, int code, bool readersOnly) {
    auto& s = layerState();
    std::lock_guard lock(s.mutex);
    s.readSuffix = std::move(suffix);
    s.readCode = code;
    s.readersOnly = readersOnly;
}

void FaultyFiles::failOpens(std::string suffix, int code) {
    auto& s = layerState();
    std::lock_guard lock(s.mutex);
    s.openSuffix = std::move(suffix);
    s.openCode = code;
}

void FaultyFiles::atRead(std::string suffix, int count, std::function<void()> hook) {
    auto& s = layerState();
    std::lock_guard lock(s.mutex);
    s.hookSuffix = std::move(suffix);
    s.hookAt = count;
    // Restarts counting, so count is taken from this call on.
    s.hookReads = 0;
    s.hook = std::move(hook);
}

int FaultyFiles::reads(const std::string& suffix) const {
    auto& s = layerState();
    std::lock_guard lock(s.mutex);
    // Only the suffix last given to atRead is counted; any other suffix gives 0.
    return s.hookSuffix == suffix ? s.hookReads : 0;
}

}  // namespace stillmoor::testing
