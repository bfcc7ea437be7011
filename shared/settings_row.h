#pragma once

#include <string_view>

#include "shared/database.h"

// The row of "data-app.db" that holds the stored settings, read alike by the agent and the relays.
namespace stillmoor::shared {

// The row's key, in the column "key" of the table "settings".
inline constexpr std::string_view kSettingsRowKey = "settings";

// The row "settings": its value is the first column of the only row, and no row means none is
// stored. The table is every account's to make again: one not keyed by "key" can hold the key
// several times, with nothing to tell which is the settings, and such a read fails instead of
// choosing one.
SqlResult selectSettingsRow(SqlStatements& statements);

}  // namespace stillmoor::shared
