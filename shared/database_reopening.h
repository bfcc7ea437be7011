#pragma once

#include <filesystem>

#include "platform/file_system.h"
#include "shared/database.h"
#include "shared/database_log_files.h"

namespace stillmoor::shared {

// Why a connection to one of the shared files is due to be opened again at its path. The agent and
// the relays ask the same question of each of their connections, and open again what is due each
// in its own way (the agent makes a file that is missing, a relay waits for one).
enum class ReopenReason {
    none,    // in order
    absent,  // no connection: its open failed, or there was nothing to open
    moved,   // its file is no longer the one at its path: unlinked, renamed, or replaced
    // Opened for reading only as its file could not be written, and a regular file at the path can
    // be written now.
    writable,
    // Opened as on read-only media (Database::openedImmutable), and a regular file at the path can
    // be opened as usual now (openingFor): its folder takes new files again, or a log stands beside it.
    openableAsUsual,
    logFiles,  // its write-ahead log or shared memory is no longer the one beside the file
};

// How `file` is to be opened. As on read-only media (Database::Opening::immutable) where no shared
// memory file and no write-ahead log stands beside it and its folder takes no new file (a read-only
// mount or file system, an immutable folder): SQLite cannot read a file in write-ahead-log mode
// without a shared memory file it can make, and nobody can write the file meanwhile. As usual
// otherwise: a log beside it may hold newer pages, which an open as on read-only media passes over.
Database::Opening openingFor(const platform::FileSystem& fileSystem, const std::filesystem::path& file);

// Opens `file` as openingFor tells (Database::open), reading and writing no value or row longer
// than its kind holds (platform::read_limits): the settings row of "data-app.db", a statistics row
// of the others. A longer one, which only another program can have put there, fails the statement
// that meets it, having taken no more memory than the limit.
Result<std::shared_ptr<Database>> openDatabase(const platform::FileSystem& fileSystem,
                                               const std::filesystem::path& file, Database::Access access);

// Why `connection` (null when absent) to `file`, with the log files it noted (`inUse`), is due to be
// opened again: the first reason in the order above.
ReopenReason reopenReason(const platform::FileSystem& fileSystem, const std::filesystem::path& file,
                          Database* connection, const DatabaseLogFiles& inUse);

// Before a new connection takes the place of `old` (its file moved, or its log files replaced):
// the write-ahead log and shared memory `old` noted (`inUse`) that still stand beside the path are
// the old file's, and a connection opened there would take the pages in that log for those of the
// file at the path. A connection that can write copies its log into its file first, without
// waiting for anyone (checkpointLog), and waits while a reader holds part of it back; one that
// cannot (a relay's reader, or a file that is no database) waits while the log at the path is still
// the one it noted and holds pages, which a writer copies. Then the old log files still at the
// paths are removed, each only while it is the one noted. False while the new connection must not
// be opened yet: a later look asks again, and `old` serves meanwhile.
[[nodiscard]] bool clearOldLogFiles(platform::FileSystem& fileSystem, Database& old, const DatabaseLogFiles& inUse);

}  // namespace stillmoor::shared
