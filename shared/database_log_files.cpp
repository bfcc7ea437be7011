#include "shared/database_log_files.h"

#include <cstdint>
#include <variant>

namespace stillmoor::shared {
namespace {

// A number of the row of a pragma; -1 where there is none.
std::int64_t pragmaNumber(const SqlRow& row, std::size_t column) {
    const auto* value = column < row.size() ? std::get_if<std::int64_t>(&row[column]) : nullptr;
    return value ? *value : -1;
}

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
    // A read that fails leaves nothing to note (or what another connection made): such a
    // connection is not asked about its log files.
    if (!connection.run("SELECT count(*) FROM sqlite_master").ok()) return {};
    return logFilesBeside(fileSystem, connection.file());
}

bool logFilesReplaced(const platform::FileSystem& fileSystem, const std::filesystem::path& database,
                      const DatabaseLogFiles& inUse) {
    const DatabaseLogFiles now = logFilesBeside(fileSystem, database);
    return (inUse.log && now.log != inUse.log) || (inUse.sharedMemory && now.sharedMemory != inUse.sharedMemory);
}

Checkpoint checkpointLog(Database& database) {
    // One row: whether a reader or writer held it back, the pages in the log, those copied.
    const auto result = database.run("PRAGMA wal_checkpoint(PASSIVE)");
    if (!result.ok() || result.value().empty()) return Checkpoint::failed;
    const auto& row = result.value().front();
    // A file that is not in write-ahead-log mode has no log to copy (-1 pages).
    return pragmaNumber(row, 0) == 0 && pragmaNumber(row, 1) == pragmaNumber(row, 2) ? Checkpoint::complete
                                                                                     : Checkpoint::partial;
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
