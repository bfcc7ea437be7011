#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/storage/step_outcome.h"
#include "app/storage/storage_context.h"
#include "shared/database_file_names.h"
#include "shared/database_log_files.h"
#include "shared/stored_tables.h"

namespace stillmoor::storage {

// Mode of every file created in the shared folder: other accounts' agents and relays use them.
inline constexpr unsigned kSharedFileMode = 0777;

// One of the three files, with its handle, the log files its connection opened and why it could
// not be opened, or read, as last told.
struct DatabaseFile {
    std::string_view name;
    DatabaseHandle Databases::*handle;
    shared::DatabaseLogFiles Databases::*logFiles;
    std::string Databases::*failureTold;
    // Null for the settings file, whose load and save tell why they fail themselves.
    std::string Databases::*readFailureTold;
    bool Databases::*setAside;
    std::optional<std::int64_t> Databases::*dataVersion;
    // The tables the programs make in it; null for the settings file, whose row is looked at with
    // its table.
    const std::vector<shared::StoredTable>& (*tables)();
};

// In the order the files are created, opened and configured.
inline constexpr std::array<DatabaseFile, 3> kDatabaseFiles{{
    {shared::kBrowserDatabaseFile, &Databases::browser, &Databases::browserLogFiles, &Databases::browserFailureTold,
     &Databases::browserReadFailureTold, &Databases::browserSetAside, &Databases::browserDataVersion,
     shared::browserTableDefinitions},
    {shared::kHelperDatabaseFile, &Databases::helper, &Databases::helperLogFiles, &Databases::helperFailureTold,
     &Databases::helperReadFailureTold, &Databases::helperSetAside, &Databases::helperDataVersion,
     shared::helperTableDefinitions},
    {shared::kAppDatabaseFile, &Databases::app, &Databases::appLogFiles, &Databases::appFailureTold, nullptr,
     &Databases::appSetAside, &Databases::appDataVersion, nullptr},
}};

// The end of the console line of a statistics file that could not be opened at start-up.
inline constexpr std::string_view kStatisticsNotWritten =
    " Its statistics are not written until it can be opened, which is tried every second.";

// What an open of one of the files came to: a connection, SQLite's words for why not, or neither
// while a statistics file waits for the look at the log beside it (awaitsLookAtItsLog).
struct FileOpening {
    std::shared_ptr<shared::Database> connection;
    std::string failure;
};

// Opens `file` at its path, SQLite making it where it is missing, each beside a log only once it
// reads whole with it (shared::openDatabase): the settings file's log is looked at now, a
// statistics file's in the background first (awaitsLookAtItsLog). `databases` are the context's,
// named for the lock they hold.
FileOpening openDatabaseFile(StorageContext& context, Databases& databases, const DatabaseFile& file)
    REQUIRES(databases.reopenMutex);

// Why a file of the shared folder could not be opened, for the console.
struct OpenFailure {
    // What is in the way, with SQLite's error after it in brackets: the shared folder missing (or
    // no folder), or in the file's place a symbolic link (which the open never follows), a folder,
    // a named pipe or another thing that is no file; SQLite's error alone when the place holds a
    // file or nothing.
    std::string why;
    bool ofTheFolder = false;  // the same for every file
};
OpenFailure describeOpenFailure(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                std::string_view name, std::string_view error);

// Why a read of `file` failed, for the console: SQLite's words, after what stands in the place of
// one of its log files where that is why SQLite could not open it.
std::string describeReadFailure(const platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                const shared::SqlError& error);

// Removes what a move of "data-app.db" cut short left (clearCutSettingsFileMove), moves files of
// the older layout to their names, creates the missing files, opens the three connections
// (replacing the handles; as on read-only media where shared::openingFor tells so, and each beside
// a log only once it reads whole with it: openDatabaseFile) and puts them in write-ahead-log mode. The shared folder
// belongs to the installation and is never created. Each file is opened on its own: one that cannot be opened (after
// its creation is tried once more) leaves its handle absent and the others open, and the console line "Error creating
// database: <file>: <why>." tells why, once for as long as the reason stays the same (a missing shared folder in one
// line for all three). Without "data-app.db" the step is undone for the settings; without a statistics file, for its
// statistics alone, which the one-second tick opens once it can (reopenMovedDatabases).
StepOutcome createAndOpenDatabases(StorageContext& context);

// Makes `connection` the one of `file` and notes the log files it uses.
void adoptConnection(Databases& databases, const platform::FileSystem& fileSystem, const DatabaseFile& file,
                     std::shared_ptr<shared::Database> connection) REQUIRES(databases.reopenMutex);

// Whether the statistics file `file` can be read through `connection` (one that opens can hold
// anything, such as another file moved over it), told on the console when that changes: SQLite's
// words for why not, once for as long as they stay the same, and the first read after them. A lock
// held elsewhere tells nothing. Nothing is asked of the settings file.
void tellWhetherReadable(StorageContext& context, Databases& databases, const DatabaseFile& file,
                         shared::Database& connection) REQUIRES(databases.reopenMutex);

// Says on the console that `connection` of `file` was opened for reading only, as its file could
// not be written, when it was (shared::Database::openedReadOnly), or as on read-only media, as its
// folder could take no log file (shared::Database::openedImmutable). The one-second tick opens it
// again once the file, or the folder, can be written (reopenMovedDatabases).
void tellWhetherOpenedReadOnly(StorageContext& context, const DatabaseFile& file, shared::Database& connection);

// The relays copy a log too, before they open a file moved over theirs.
using shared::Checkpoint;
using shared::checkpointLog;

// The same for each open connection; a failure leaves the log as it is, and its pages are read
// from there meanwhile.
void checkpointDatabases(Databases& databases);

// Ends what each connection runs, copies its log into its file and lets go of it, so that the last
// connection to close folds the rest in (an interrupt still pending would stop that). A log set
// aside as not its file's (shared::settleNotedLog) is copied into no file, neither here nor at the
// close. Absent handles stay absent until the next createAndOpenDatabases.
void releaseDatabases(Databases& databases, const platform::FileSystem& fileSystem);

}  // namespace stillmoor::storage
