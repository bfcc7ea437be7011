#pragma once

#include "app/storage/database_files.h"
#include "app/storage/storage_context.h"

namespace stillmoor::storage {

// Marks the statistics file `file` due to be checked (checkStatisticsFiles); nothing for the
// settings file.
void checkStatisticsLater(Databases& databases, const DatabaseFile& file);

// Has each statement through `connection`, a statistics file's, that meets an index out of step
// with its rows ("database disk image is malformed", shared::SqlError::indexOutOfStep) mark the
// file due to be checked, which mends that index.
void watchForIndexesOutOfStep(Databases& databases, const DatabaseFile& file, shared::Database& connection);

// The check of each statistics file that is due: opened beside a write-ahead log that no connection
// of the agent noted (after a kill, or another copy's, which can leave every page in order and an
// index out of step with its rows, so that sums read through it come short; or one set aside as
// not the file's, which leaves the file alone as the kill left it), or where a statement met an
// index out of step. Each of the programs' tables is read whole, each index against its rows
// (shared::checkTable), through a connection of its own, so that the agent's statements and the
// relays go on meanwhile: a table that does not read whole has its indexes rebuilt from its rows
// ("REINDEX"), told on the console; one that still does not, or cannot be rebuilt, leaves the file
// damaged: it is moved aside as "<file>.damaged-<local date and time>.<number>" (setAsideFile),
// told on the console, and made again at the next reopening, as at first start. A file that is not
// open for writing now (let go of, opened again meanwhile, opened for reading only), or whose check
// a lock held up, stays due for the next call. Takes as long as the tables do: for a queue of its
// own.
void checkStatisticsFiles(StorageContext& context);

}  // namespace stillmoor::storage
