#pragma once

#include "app/storage/storage_context.h"

namespace stillmoor::storage {

// The one-second look at the shared files. For each open connection whose file another program
// changed since the last look (shared::Database::dataVersion, which waits for no lock held
// elsewhere), and for each connection not looked at yet:
// - a statistics file one of whose tables is not the programs' own (shared::tableDifference) is
//   moved aside as "<file>.other-table-<local date and time>.<number>" (setAsideFile), told on the
//   console, and made again at the next reopening, as at first start; its rows leave the charts.
//   The same for one that holds a definition longer than any the programs write. Only the agent
//   moves one: a relay keeps its counts until then.
// - while the settings are held and stored, true when the row "settings" of "data-app.db" is
//   missing (its table too), is there more than once, or its table is not the agent's, or the file
//   cannot be read for another reason than a lock: the caller stores them then, which moves such a
//   file aside. Never because the row's content differs: another account's agent writes the same
//   row.
// A look that a lock held elsewhere keeps from its end is made again at the next call.
bool lookAtChangedFiles(StorageContext& context);

}  // namespace stillmoor::storage
