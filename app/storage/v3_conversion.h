#pragma once

#include <optional>
#include <string_view>

#include "app/storage/storage_context.h"
#include "platform/clock.h"
#include "shared/settings.h"

namespace stillmoor::storage {

// What the conversion does when there is no settings row (or a NULL value, or no connection).
enum class WithoutSettingsRow {
    reset,           // store the defaults: a fresh installation
    leaveToTheLoad,  // nothing: the load that follows resets
};

// What came of convertV3Settings.
enum class V3Conversion {
    done,       // the row holds no version-3 document: converted and stored, or never one
    notStored,  // the conversion (or the reset without a row) could not be stored
    unread,     // the row could not be read now
};

// Replaces a version-3 document in the settings row with the current document (plain JSON): one
// block per list, the device block "Frostlock", timers as the blocks' running state and schedule
// entries as their schedules. A row that cannot be read now, or whose value is not a version-3
// document (a current one, or a value that is not text), is left exactly as it is for the load.
// `currentSettings` is not touched: the load that follows start-up's migrations reads the row.
// A conversion that could not be stored leaves the version-3 text for the load, which uses it as
// converted, and for the next start to convert.
V3Conversion convertV3Settings(StorageContext& context, const platform::Clock& clock,
                               WithoutSettingsRow withoutRow = WithoutSettingsRow::reset);

// The current document made from a stored value holding a version-3 document, as
// convertV3Settings stores it; absent for any other value.
std::optional<shared::Settings> convertedV3Document(std::string_view value, const platform::Clock& clock);

}  // namespace stillmoor::storage
