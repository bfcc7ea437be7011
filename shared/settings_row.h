#pragma once

#include <functional>
#include <string_view>

#include "shared/database.h"
#include "shared/result.h"
#include "shared/settings.h"

// The row of "data-app.db" that holds the stored settings, read alike by the agent and the relays.
namespace stillmoor::shared {

// The row's key, in the column "key" of the table "settings".
inline constexpr std::string_view kSettingsRowKey = "settings";

// The row "settings": its value is the first column of the only row, and no row means none is
// stored. The table is every account's to make again: one not keyed by "key" can hold the key
// several times, with nothing to tell which is the settings, and such a read fails instead of
// choosing one. So does a read that would run what is stored with the table: a view, a virtual
// table, "key" or "value" a generated column. Any other table is read as it is, running nothing.
SqlResult selectSettingsRow(SqlStatements& statements);
// The same in a transaction of its own, so that the table looked at is the one read.
SqlResult selectSettingsRow(Database& database);

// The same read with the row handed to `visit` where SQLite holds it, valid during the call only,
// rather than copied out: a value can be megabytes. Called once for a read that succeeds, with null
// when there is no row; when the read fails, whatever `visit` took is to be dropped.
SqlStatus visitSettingsRow(Database& database, const std::function<void(const SqlColumns* row)>& visit);

// The settings a stored text value holds, in either form (readStoredSettingsValue), read where it
// lies: a plain value is decoded without a copy of it.
Result<Settings> decodeSettingsRowValue(std::string_view value);

// Whether the table holds the row "settings" once, with `value` as its text: the read back of a
// save, compared where SQLite reads it rather than copied out, as the row is megabytes. Fails as
// selectSettingsRow does.
Result<bool, SqlError> settingsRowHolds(Database::Transaction& statements, std::string_view value);

}  // namespace stillmoor::shared
