#pragma once

#include <optional>
#include <string_view>

#include "app/storage/settings_v3.h"
#include "app/storage/storage_context.h"
#include "platform/user_defaults.h"

namespace stillmoor::storage {

// Keys of the standard user defaults where the version-3 program kept its settings.
inline constexpr std::string_view kLegacySettingsKey = "settings";
inline constexpr std::string_view kLegacyClearSettingsKey = "clearSettings";

// The version-3 document a legacy settings text stands for. Absent for a text that falls short
// of the layout (fewer parts, records, fields or values than are read), which converts nothing.
std::optional<SettingsV3> readLegacySettingsText(std::string_view text);

// Whether the user defaults still hold either legacy key: an import that did not finish, to be
// tried again at a later start.
bool legacySettingsWaiting(const platform::UserDefaults& standardDefaults);

// What came of importLegacySettings.
enum class LegacyImport {
    stored,    // what the keys ask for is stored: they may go once the conversion has stored its document
    declined,  // nothing written over settings saved since the keys were left; the keys stay
    failed,    // the row could not be read or written, or a requested reset failed: to be tried again
};

// Moves the version-3 program's settings out of the user defaults: the legacy text becomes a
// version-3 document in the settings row (plain JSON, for the conversion that follows), a pending
// request to clear the settings resets them, and the old Firefox extension folder in the user's
// Application Support folder is deleted. `stored` when what the keys ask for is stored, so that
// they may go once the conversion has stored its document (removeLegacySettings). `failed`, and the
// console says why, when the document cannot be written (or there is no connection to write it
// with), a requested reset fails, or the row cannot be read. Nothing is written over a row that
// holds settings saved since the keys were left: `declined` then. A row counts as nothing saved
// when there is none, when it holds a version-3 document, or when its blocks and options are those
// of a reset, in either stored form: the agent's own saves at start-up change only `additional`.
LegacyImport importLegacySettings(StorageContext& context, platform::UserDefaults& standardDefaults);

// Removes both legacy keys from the user defaults; the console says when that fails.
void removeLegacySettings(StorageContext& context, platform::UserDefaults& standardDefaults);

}  // namespace stillmoor::storage
