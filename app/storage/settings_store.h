#pragma once

#include <string_view>

#include "app/storage/storage_context.h"

namespace stillmoor::storage {

inline constexpr std::string_view kSettingsResetMessage =
    "Something went wrong while reading your settings. Unfortunately your settings had to be reset.";

// The document a reset stores, in plain form.
std::string_view defaultSettingsDocument();

// The query of the row "settings": its value is the first column of the first row.
SqlResult selectSettingsRow(Database& database);

// Inserts the row "settings" with `value`, replacing the row there is; false when that failed.
bool writeSettingsRow(Database& database, std::string value);

// Replaces the current settings with the stored document. A missing row, or a value that is not
// text, resets the settings silently; an unreadable value or a failed read resets them and prints
// the reset message. Without a connection nothing happens.
void loadSettings(StorageContext& context);

// The start of the console line a failed save prints, followed by the reason.
inline constexpr std::string_view kSettingsSaveErrorPrefix = "Error saving settings: ";

// Stores a copy of the current settings in scrambled form; true when the row holds it. Saves run
// one at a time; a save asked for while another runs waits and then stores the document as it is
// by then. Before the first load there is nothing to store; any other failure leaves the row as it
// was and prints one console line.
bool saveSettings(StorageContext& context);

// Stores the default document in plain form and loads it; the load does not reset again. A failed
// write shows an alert and loads nothing.
void resetSettings(StorageContext& context);

}  // namespace stillmoor::storage
