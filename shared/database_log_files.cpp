#include "shared/database_log_files.h"

#include <cstdint>

namespace stillmoor::shared {
namespace {

// The size of a write-ahead log's header: a log no larger holds no page.
constexpr std::uint64_t kLogHeaderSize = 32;

}  // namespace

std::filesystem::path logFilePath(const std::filesystem::path& database) {
    return std::filesystem::path(database) += "-wal";
}

std::filesystem::path sharedMemoryFilePath(const std::filesystem::path& database) {
    return std::filesystem::path(database) += "-shm";
}

DatabaseLogFiles logFilesBeside(const platform::FileSystem& fileSystem, const std::filesystem::path& database) {
    return {fileSystem.identity(logFilePath(database)), fileSystem.identity(sharedMemoryFilePath(database))};
}

DatabaseLogFiles noteLogFiles(const platform::FileSystem& fileSystem, Database& connection) {
    const auto before = logFilesBeside(fileSystem, connection.file());
    // A read that fails leaves nothing to note (or what another connection made): such a
    // connection is not asked about its log files.
    if (!connection.run("SELECT count(*) FROM sqlite_master").ok()) return {};
    auto noted = logFilesBeside(fileSystem, connection.file());
    const bool moved =
        (before.log && noted.log != before.log) || (before.sharedMemory && noted.sharedMemory != before.sharedMemory);
    if (moved || ((!noted.log || !noted.sharedMemory) && !connection.openedImmutable() &&
                  connection.run("PRAGMA journal_mode").scalar() == SqlValue(std::string("wal")))) {
        return {std::nullopt, std::nullopt, true};
    }
    return noted;
}

bool logFilesReplaced(const platform::FileSystem& fileSystem, const std::filesystem::path& database,
                      const DatabaseLogFiles& inUse) {
    const DatabaseLogFiles now = logFilesBeside(fileSystem, database);
    return inUse.unknown || (inUse.log && now.log != inUse.log) ||
           (inUse.sharedMemory && now.sharedMemory != inUse.sharedMemory);
}

bool logMayHoldPages(const platform::FileSystem& fileSystem, const std::filesystem::path& database) {
    const auto log = logFilePath(database);
    return fileSystem.exists(log) && fileSystem.size(log).value_or(kLogHeaderSize + 1) > kLogHeaderSize;
}

Checkpoint checkpointLog(Database& database) {
    const auto result = database.checkpointWithoutWaiting();
    if (!result) return Checkpoint::failed;
    // A file that is not in write-ahead-log mode has no log to copy (-1 pages).
    return !result->heldBack && result->logFrames == result->copiedFrames ? Checkpoint::complete : Checkpoint::partial;
}

void restoreLogFileModes(platform::FileSystem& fileSystem, const std::filesystem::path& database) {
    const auto file = fileSystem.ownership(database);
    if (!file || !file->regularFile) return;
    for (const auto& companion : {logFilePath(database), sharedMemoryFilePath(database)}) {
        const auto ownership = fileSystem.ownership(companion);
        if (!ownership || !ownership->regularFile || Database::canBeWritten(companion)) continue;
        // Ignored: writes through a log file that stays so fail, and say why.
        (void)fileSystem.setMode(companion, file->mode & 0777);
    }
}

}  // namespace stillmoor::shared
