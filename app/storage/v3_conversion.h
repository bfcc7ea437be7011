#pragma once

#include "app/storage/storage_context.h"
#include "platform/clock.h"

namespace stillmoor::storage {

// Replaces a version-3 document in the settings row with the current document (plain JSON): one
// block per list, the device block "Frostlock", timers as the blocks' running state and schedule
// entries as their schedules. Without a row (or connection) the settings are reset; a row that is
// not a version-3 document, such as a current one, is left exactly as it is. `currentSettings` is
// not touched: the load that follows start-up's migrations reads the row.
void convertV3Settings(StorageContext& context, const platform::Clock& clock);

}  // namespace stillmoor::storage
