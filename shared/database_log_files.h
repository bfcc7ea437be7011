#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_system.h"
#include "shared/database.h"

namespace stillmoor::shared {

// The write-ahead log and the shared memory beside a database file, as its connection opened them;
// absent where there was none.
struct DatabaseLogFiles {
    std::optional<platform::FileIdentity> log;
    std::optional<platform::FileIdentity> sharedMemory;
    // They were moved while the connection opened them, so which it holds is not known: it is
    // opened again, and what it holds is never copied into any file.
    bool unknown = false;

    bool operator==(const DatabaseLogFiles&) const = default;
};

// The paths of the write-ahead log and the shared memory beside `database`.
std::filesystem::path logFilePath(const std::filesystem::path& database);
std::filesystem::path sharedMemoryFilePath(const std::filesystem::path& database);

// Those beside `database` now.
DatabaseLogFiles logFilesBeside(const platform::FileSystem& fileSystem, const std::filesystem::path& database);

// Those a connection just opened uses: SQLite opens them at its first read, which this makes.
// Another process may set them aside meanwhile: a connection in write-ahead-log mode that finds
// either missing after its read, or other files than before it, holds `unknown` ones.
DatabaseLogFiles noteLogFiles(const platform::FileSystem& fileSystem, Database& connection);

// Whether the log files a connection uses (`inUse`, noted when it opened them) are no longer those
// at their paths: removed, or made again since. A connection opened now would take others, and the
// two would see neither each other's writes nor each other's locks, so the one holding the old
// files has to open its file again. Files the connection had none of are not asked about; unknown
// ones count as replaced.
bool logFilesReplaced(const platform::FileSystem& fileSystem, const std::filesystem::path& database,
                      const DatabaseLogFiles& inUse);

// Whether the write-ahead log beside `database` may hold pages, which a file opened there would take
// for its own: anything at its path larger than a log's header, or whose size cannot be told.
bool logMayHoldPages(const platform::FileSystem& fileSystem, const std::filesystem::path& database);

// How far copying a write-ahead log into its file got.
enum class Checkpoint { complete, partial, failed };

// Copies what the file's write-ahead log holds into the file, as far as it can without waiting for
// anyone or holding anyone up: pages a reader (a relay) may still need stay in the log for a later
// call. The log is never emptied here, so relays watching its date see no change.
Checkpoint checkpointLog(Database& database);

// A connection SQLite opened for reading only (Database::openedReadOnly) makes the log files it
// finds missing with the mode the file has then, which lets nobody write them, and they keep it
// once the file can be written: every connection opened later would write nothing either. To be
// called before such a file is opened again for writing: each log file this process cannot write
// is given the file's mode, as SQLite gives it when it makes one. One it may not change (another
// account's) stays as it is.
void restoreLogFileModes(platform::FileSystem& fileSystem, const std::filesystem::path& database);

}  // namespace stillmoor::shared
