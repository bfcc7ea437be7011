#pragma once

#include <array>
#include <string_view>

#include "app/storage/step_outcome.h"
#include "app/storage/storage_context.h"
#include "shared/database_file_names.h"

namespace stillmoor::storage {

// Mode of every file created in the shared folder: other accounts' agents and relays use them.
inline constexpr unsigned kSharedFileMode = 0777;

// One of the three files, with its handle and the log files its connection opened.
struct DatabaseFile {
    std::string_view name;
    DatabaseHandle Databases::*handle;
    shared::DatabaseLogFiles Databases::*logFiles;
};

// In the order the files are created, opened and configured.
inline constexpr std::array<DatabaseFile, 3> kDatabaseFiles{{
    {shared::kBrowserDatabaseFile, &Databases::browser, &Databases::browserLogFiles},
    {shared::kHelperDatabaseFile, &Databases::helper, &Databases::helperLogFiles},
    {shared::kAppDatabaseFile, &Databases::app, &Databases::appLogFiles},
}};

// Moves files of the older layout to their names, creates the missing files, opens the three
// connections (replacing the handles) and puts them in write-ahead-log mode. The shared folder
// belongs to the installation and is never created; when the files cannot be opened, one line
// "Error creating database: <error>" is printed and the handles not opened stay absent, which
// leaves the step undone.
StepOutcome createAndOpenDatabases(StorageContext& context);

// Makes `connection` the one of `file` and notes the log files it uses.
void adoptConnection(Databases& databases, const platform::FileSystem& fileSystem, const DatabaseFile& file,
                     std::shared_ptr<shared::Database> connection) REQUIRES(databases.reopenMutex);

// How far copying a write-ahead log into its file got.
enum class Checkpoint { complete, partial, failed };

// Copies what the file's write-ahead log holds into the file, as far as it can without waiting for
// anyone or holding anyone up: pages a reader (a relay) may still need stay in the log for a later
// call. The log is never emptied here, so relays watching its date see no change.
Checkpoint checkpointLog(shared::Database& database);

// The same for each open connection; a failure leaves the log as it is, and its pages are read
// from there meanwhile.
void checkpointDatabases(Databases& databases);

// Ends what each connection runs, copies its log into its file and lets go of it, so that the last
// connection to close folds the rest in (an interrupt still pending would stop that). Absent
// handles stay absent until the next createAndOpenDatabases.
void releaseDatabases(Databases& databases);

}  // namespace stillmoor::storage
