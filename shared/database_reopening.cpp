#include "shared/database_reopening.h"

#include <cstdint>

#include "platform/read_limits.h"
#include "shared/database_file_names.h"

namespace stillmoor::shared {
namespace {

// The size of a write-ahead log's header: a log no larger holds no page.
constexpr std::uint64_t kLogHeaderBytes = 32;

}  // namespace

ReopenReason reopenReason(const platform::FileSystem& fileSystem, const std::filesystem::path& file,
                          Database* connection, const DatabaseLogFiles& inUse) {
    if (!connection) return ReopenReason::absent;
    if (connection->fileMoved()) return ReopenReason::moved;
    // Anything else at the path could not be opened: the reader stays.
    if (connection->writableAgain() && fileSystem.kind(file) == platform::FileKind::regularFile) {
        return ReopenReason::writable;
    }
    if (connection->openedImmutable() && openingFor(fileSystem, file) == Database::Opening::usual &&
        fileSystem.kind(file) == platform::FileKind::regularFile) {
        return ReopenReason::openableAsUsual;
    }
    if (logFilesReplaced(fileSystem, file, inUse)) return ReopenReason::logFiles;
    return ReopenReason::none;
}

Database::Opening openingFor(const platform::FileSystem& fileSystem, const std::filesystem::path& file) {
    const auto beside = logFilesBeside(fileSystem, file);
    const bool noLogCanBeMade = !beside.log && !beside.sharedMemory && fileSystem.takesNoNewFiles(file.parent_path());
    return noLogCanBeMade ? Database::Opening::immutable : Database::Opening::usual;
}

Result<std::shared_ptr<Database>> openDatabase(const platform::FileSystem& fileSystem,
                                               const std::filesystem::path& file, Database::Access access) {
    auto opened = Database::open(file, access, openingFor(fileSystem, file));
    if (!opened) return opened;
    const bool settings = file.filename() == kAppDatabaseFile;
    opened.value()->setLongestValue(static_cast<std::int64_t>(settings ? platform::read_limits::kSettingsRow
                                                                       : platform::read_limits::kStatisticsRow));
    return opened;
}

bool clearOldLogFiles(platform::FileSystem& fileSystem, Database& old, const DatabaseLogFiles& inUse) {
    const auto& path = old.file();
    const auto beside = logFilesBeside(fileSystem, path);
    const bool oldLogBeside = beside.log && beside.log == inUse.log;
    const bool writes = old.access() != Database::Access::readOnly && !old.openedReadOnly() && !old.openedImmutable();
    const Checkpoint copied = writes ? checkpointLog(old) : Checkpoint::failed;
    // A reader still on an older part of the log holds this back until a later look.
    if (copied == Checkpoint::partial) return false;
    if (copied == Checkpoint::failed && oldLogBeside &&
        fileSystem.size(logFilePath(path)).value_or(0) > kLogHeaderBytes) {
        return false;
    }
    // A log is only read with the shared memory that indexes it: both go.
    if (oldLogBeside) (void)fileSystem.remove(logFilePath(path));
    if (beside.sharedMemory && beside.sharedMemory == inUse.sharedMemory) {
        (void)fileSystem.remove(sharedMemoryFilePath(path));
    }
    return true;
}

}  // namespace stillmoor::shared
