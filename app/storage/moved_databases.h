#pragma once

#include <string_view>

#include "app/storage/storage_context.h"
#include "platform/done.h"

namespace stillmoor::storage {

// Mode of the shared folder when the agent has to make it again, as the installer makes it: every
// account's agent and relays use it.
inline constexpr unsigned kSharedFolderMode = 0777;

// What reopenMovedDatabases found and did.
struct Reopening {
    bool appReopened = false;  // "data-app.db" is a new connection, its settings row not yet written
};

// Opens again, at its path, each connection whose file is no longer the one there (removed with
// its folder, renamed, replaced) or whose write-ahead log or shared memory is not, and each absent
// one, as at first start: the shared folder (with the installer's mode, once a file has been open)
// and the file (kSharedFileMode) when they are missing, write-ahead logging, and, in a file that
// holds nothing yet, the tables at the current schema version. A connection whose file is missing
// and cannot be made again is kept, so that every later writer asks again and none takes its
// writes for stored. Where another file is at its path, the old log files still beside it are set
// aside at once (shared::setOldLogFilesAside), so that no program opens the new file beside them.
// One whose path holds another file, or whose log files went, is let go of once its log is copied
// into its file without waiting for a reader (so that nothing only that log holds is lost) and the
// old log files still at the paths are removed (shared::clearOldLogFiles); the file waits while
// they can be neither set aside nor removed. The file is then opened again with the log files at the
// path, which the relays opened since share: the two
// would not see each other's locks. That waits until nothing else holds the old connection, which
// meanwhile serves the readers and awaits its replacement (DatabaseHandle), so that no writer
// counts on it; should the open then fail, the handle is absent until the next look. A connection
// SQLite opened for reading only, its file not writable then (shared::Database::openedReadOnly),
// is opened again in the same way once a file at its path can be written, its log files given the
// file's mode first (shared::restoreLogFileModes); until then it serves the readers, and its
// writes fail. One opened as on read-only media (shared::Database::openedImmutable) is opened
// again as usual once its folder takes files again (shared::openingFor), and serves the readers
// until then. Connections released on purpose (releaseDatabases) stay absent. The console names
// each file opened again, and why one could not be (what is in its place, as
// createAndOpenDatabases tells it), once for as long as the reason stays the same. The settings row
// is left to the caller.
Reopening reopenMovedDatabases(StorageContext& context);
// The same with the lock held, so that a writer's write cannot meet a reopening halfway.
// `databases` are the context's, named for the lock they hold.
Reopening reopenMovedDatabasesLocked(StorageContext& context, Databases& databases) REQUIRES(databases.reopenMutex);

// The same, then the document in memory stored in a "data-app.db" that was opened again. For the
// writers that run on their own (the statistics); a save does it itself.
void keepDatabasesAtTheirPaths(StorageContext& context);

// The storage work of each one-second tick: the files another program changed looked at
// (lookAtChangedFiles), the databases kept at their paths, a document whose save failed, or whose
// row went, or that was read from a plain row, stored again (until it is), and each log copied
// into its file as far as the relays let it.
void tendDatabases(StorageContext& context);

// At the end of the agent: a document whose save failed stored one last time, then every connection
// let go of with its log copied into its file.
void storeAndCloseDatabases(StorageContext& context);

// Where a new "data-app.db" is made before it takes the place of the old one
// (replaceSettingsFile), followed by the local date and time and a number; one a kill left there is
// removed at the next start (clearCutSettingsFileMove).
inline constexpr std::string_view kNewSettingsFilePrefix = "data-app.db.new-";

// Moves "data-app.db" aside as a new copy named `prefix` and puts a new file holding `value` as its
// settings row in its place in one step, so that the path never lacks a file: a kill or a power
// loss at any moment leaves the old file there (judged again at the next start) or the new one.
// The old file's log is copied into it completely first, and the move waits (fails, for a later
// save) while a reader holds part of it back; the file then gets the copy's name beside its own,
// its log files take the copy's (shared::linkDatabaseAside), and a new file made as at first start
// and closed, so that it holds everything itself, takes its name (shared::replaceDatabase), and is
// opened. The console says so: the file's name, `what`, the copy's path, `after`, and that it was
// made again. Why not otherwise, the old file then left as it was.
platform::Done replaceSettingsFile(StorageContext& context, Databases& databases, std::string_view prefix,
                                   std::string_view what, std::string_view after, std::string_view value)
    REQUIRES(databases.reopenMutex);

// Before the files are opened: what a move of "data-app.db" cut short left (replaceSettingsFile),
// the new file made and copy names that are still the old file's, is removed. Only regular files
// whose names have exactly the form of the new file's (kNewSettingsFilePrefix, the stamp and the
// number, shared::isCopyName), or of SQLite's files beside it, are removed, with unlink alone: the
// shared folder is every account's, so any other entry is left as it is. One that cannot be removed
// is told once and left for a later start. `databases` are the context's, named for the lock they
// hold.
void clearCutSettingsFileMove(StorageContext& context, Databases& databases) REQUIRES(databases.reopenMutex);

}  // namespace stillmoor::storage
