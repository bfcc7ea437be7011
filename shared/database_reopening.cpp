#include "shared/database_reopening.h"

namespace stillmoor::shared {

ReopenReason reopenReason(const platform::FileSystem& fileSystem, const std::filesystem::path& file,
                          Database* connection, const DatabaseLogFiles& inUse) {
    if (!connection) return ReopenReason::absent;
    if (connection->fileMoved()) return ReopenReason::moved;
    // Anything else at the path could not be opened: the reader stays.
    if (connection->writableAgain() && fileSystem.kind(file) == platform::FileKind::regularFile) {
        return ReopenReason::writable;
    }
    if (logFilesReplaced(fileSystem, file, inUse)) return ReopenReason::logFiles;
    return ReopenReason::none;
}

}  // namespace stillmoor::shared
