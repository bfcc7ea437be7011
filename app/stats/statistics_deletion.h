#pragma once

#include "app/storage/storage_context.h"

namespace stillmoor::stats {

// Empties every statistics table of "data-helper.db", then of "data-browser.db", compacting each
// file afterwards; the settings are not touched. The first failing statement ends the work on its
// file silently (what was deleted stays deleted); the other file is still done. A connection that
// is absent, or becomes absent on the way, is skipped. Reports nothing.
void deleteAllStatistics(storage::Databases& databases);

}  // namespace stillmoor::stats
