#pragma once

#include "app/storage/storage_context.h"
#include "platform/clock.h"

namespace stillmoor::storage {

// Replaces a version-3 document in the settings row with the current document (plain JSON): one
// block per list, the device block "Frostlock", timers as the blocks' running state and schedule
// entries as their schedules. Without a row, or with a NULL value (or without a connection), the
// settings are reset; a row that cannot be read now, or whose value is not a version-3 document
// (a current one, or a value that is not text), is left exactly as it is for the load. `currentSettings` is
// not touched: the load that follows start-up's migrations reads the row.
void convertV3Settings(StorageContext& context, const platform::Clock& clock);

}  // namespace stillmoor::storage
