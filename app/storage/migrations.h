#pragma once

#include <cstdint>

#include "app/storage/step_outcome.h"
#include "app/storage/storage_context.h"
#include "platform/clock.h"
#include "platform/user_defaults.h"

namespace stillmoor::storage {

// Brings files of the older layout to the current schema at start-up. While "data-app.db" is at
// version 3 or below: its migration, then the legacy settings import and the version-3
// conversion (these two whatever the migration did; at a later version too, while the legacy
// keys wait for an import that did not finish), and the legacy keys' removal once both are
// stored. At a later version, a version-3 row that an earlier start could not convert is
// converted. Then "data-browser.db" while it is at 3 or below. A file whose version cannot be
// read, even after waiting for a lock held elsewhere, is left as it is: nothing is migrated,
// converted or reset, and the console says so. A failed migration shows its alert and leaves its
// file as it was, so the next start tries again. Then the usage tables get the indexes they lack.
// Undone for the settings (settingsUndone) when "data-app.db" is not open, its version or settings
// row could not be read, or the legacy import could not store what it has to; undone for the
// statistics when "data-browser.db" is not open or its version could not be read.
StepOutcome migrateDatabases(StorageContext& context, platform::UserDefaults& standardDefaults,
                             const platform::Clock& clock);

// Only from version 0: copies the application statistics of "data-app.db" into "statsApp" of
// "data-helper.db" with the user "Unknown" (rows already there are kept), then drops the older
// tables and sets version 4 in one transaction: a failure or a crash leaves "data-app.db" as it
// was, at version 0, and the copy is made again at the next start.
void migrateAppDatabase(StorageContext& context, std::int32_t version);

// Only from version 0: creates "statsBlockedTime" of "data-helper.db", then, in one transaction,
// gives "stats" its "user" column ("Unknown" in older rows), creates the other tables of
// "data-browser.db" and sets version 4.
void migrateBrowserDatabase(StorageContext& context, std::int32_t version);

// What that migration runs, without its alert; it also makes a new, empty "data-browser.db" ready.
shared::SqlStatus prepareBrowserDatabase(Databases& databases);

}  // namespace stillmoor::storage
