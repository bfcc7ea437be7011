#pragma once

#include "app/storage/database_files.h"
#include "app/storage/storage_context.h"

namespace stillmoor::storage {

// Marks the tables of the statistics file `file` due to be checked (checkStatisticsFiles); nothing
// for the settings file.
void checkStatisticsLater(Databases& databases, const DatabaseFile& file);

// Has each statement through `connection`, a statistics file's, that meets an index out of step
// with its rows ("database disk image is malformed", shared::SqlError::indexOutOfStep) mark the
// file due to be checked, which mends that index.
void watchForIndexesOutOfStep(Databases& databases, const DatabaseFile& file, shared::Database& connection);

// Before the statistics file `file` is opened for writing: whether it has to stay unopened until
// the write-ahead log beside it has been read with it (checkStatisticsFiles), as that takes as long
// as the file's size does and neither the start nor the settings wait for it: the log may hold
// pages, and it is not the one a look settled. The look is marked due, and the console says so
// once. A log a look settled is taken now (shared::StatisticsLog::settled), the file's tables then
// being due to be checked. False for the settings file, whose log is looked at as it opens.
bool awaitsLookAtItsLog(StorageContext& context, Databases& databases, const DatabaseFile& file)
    REQUIRES(databases.reopenMutex);

// The checks of each statistics file that are due, on a queue of their own as they take as long as
// the file's size does:
// - The look at the write-ahead log beside a file left unopened for it (awaitsLookAtItsLog): the
//   file read whole with it (shared::lookAtLog); where it does not read whole, the log is set
//   aside. The file is opened at the next reopening (reopenMovedDatabases), with the log it read
//   whole with or without one.
// - The check of its tables once it was opened beside a log that no connection of the agent noted
//   (after a kill, or another copy's, which can leave every page in order and an index out of step
//   with its rows, so that sums read through it come short), or where a statement met an index out
//   of step. Each of the programs' tables is read whole, each index against its rows
//   (shared::checkTable), through a connection of its own, so that the agent's statements and the
//   relays go on meanwhile: a table that does not read whole has its indexes rebuilt from its rows
//   ("REINDEX"), told on the console; one that still does not, or whose rebuild meets damage,
//   leaves the file damaged: it is moved aside as "<file>.damaged-<local date and time>.<number>"
//   (setAsideFile), told on the console, and made again at the next reopening, as at first start.
// Only damage counts as damage. A check held up (a lock held elsewhere, an interrupt) or a file not
// open for writing now (let go of, opened again meanwhile, opened for reading only) stays due for
// the next call; one the system failed (a full disk, an I/O error, memory) keeps the file as it is,
// is told once, and runs again a minute later. stopStatisticsChecks ends them.
void checkStatisticsFiles(StorageContext& context);

// From any thread, at the agent's end: interrupts the check under way and lets no later one begin,
// so that the end does not wait for them. What was due stays due: the log of a file whose tables
// are still to be checked is left beside it when the file is let go of (releaseDatabases), so that
// the next start reads the file with it, and checks it, again.
void stopStatisticsChecks(Databases& databases);

// Whether the tables of the statistics file `file` are still due to be checked.
bool tablesCheckDue(Databases& databases, const DatabaseFile& file);

}  // namespace stillmoor::storage
