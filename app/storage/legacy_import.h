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

// Moves the version-3 program's settings out of the user defaults: the legacy text becomes a
// version-3 document in the settings row (plain JSON, for the conversion that follows), a pending
// request to clear the settings resets them, both keys are removed, and the old Firefox extension
// folder in the user's Application Support folder is deleted. The keys are removed only once what
// they ask for is stored: when the document cannot be written (or there is no connection to write
// it with), or a requested reset fails, they stay, and the console says so. Nothing is written
// over a row that holds settings saved since the keys were left (anything but no row, the
// untouched defaults of a reset or a version-3 document) or that cannot be read: the keys stay
// then too, and the console says why.
void importLegacySettings(StorageContext& context, platform::UserDefaults& standardDefaults);

}  // namespace stillmoor::storage
