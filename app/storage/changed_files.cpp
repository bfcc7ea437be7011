/*
 * Runs the one-second look at the shared files under reopenMutex, so no reopening or release swaps
 * a handle while it is looked at. A file is looked at only if its connection is open and writable
 * and its data version moved since the one noted. The settings file is checked by
 * settingsRowTrouble and each statistics file by otherTable, each in one read transaction. A
 * statistics file with a foreign table, or a definition that is too large, is moved aside through
 * setAsideFile. For the settings file the finding only makes the result true, which asks the
 * caller to store.
 */
#include "app/storage/changed_files.h"

#include <string>

#include "app/storage/database_files.h"
#include "app/storage/settings_store.h"
#include "shared/settings_row.h"
#include "shared/stored_tables.h"

namespace stillmoor::storage {
namespace {

using Found = shared::Result<std::string, shared::SqlError>;

// What keeps the row "settings" from the relays; empty when nothing does.
Found settingsRowTrouble(shared::Database& database) {
    // Empty means no trouble. The first trouble found ends the transaction, so a missing table
    // hides the later checks.
    Found found = std::string();
    const auto looked = database.readTransaction([&](shared::Database::Transaction& step) -> shared::SqlStatus {
        const auto table = step.run("SELECT count(*) FROM pragma_table_list('settings') WHERE schema = 'main'");
        if (!table) return table.status();
        if (table.scalar() == shared::SqlValue(std::int64_t{0})) {
            found = std::string(kNoSettingsTable);
            return {};
        }
        const auto difference = shared::tableDifference(step, shared::settingsTableDefinition());
        if (!difference) return shared::Failed{difference.reason()};
        if (!difference->empty()) {
            found = *difference;
            return {};
        }
        // LIMIT 2 keeps the count at 0, 1 or 2 however many rows share the key; only 0 becomes
        // kNoSettingsRow here.
        const auto rows = step.run(R"(SELECT count(*) FROM (SELECT 1 FROM "settings" WHERE "key" = ?1 LIMIT 2))",
                                   {std::string(shared::kSettingsRowKey)});
        if (!rows) return rows.status();
        if (rows.scalar() == shared::SqlValue(std::int64_t{0})) found = std::string(kNoSettingsRow);
        return {};
    });
    // A failed transaction, one held up by a lock included, returns its SqlError in place of what
    // was found so far.
    if (!looked) return shared::Failed{looked.reason()};
    return found;
}

// The first table of `tables` that is not the programs' own, with how it differs; empty when none.
Found otherTable(shared::Database& database, const std::vector<shared::StoredTable>& tables) {
    Found found = std::string();
    const auto looked = database.readTransaction([&](shared::Database::Transaction& step) -> shared::SqlStatus {
        for (const auto& table : tables) {
            const auto difference = shared::tableDifference(step, table);
            if (!difference) return shared::Failed{difference.reason()};
            if (!difference->empty()) {
                // The table's name goes first, as "<table>: <difference>", so the console line
                // names the table that differs.
                found = std::string(table.name) + ": " + *difference;
                return {};
            }
        }
        return {};
    });
    if (!looked) return shared::Failed{looked.reason()};
    return found;
}

}  // namespace

bool lookAtChangedFiles(StorageContext& context) {
    auto& databases = context.databases;
    platform::MutexLock lock(databases.reopenMutex);
    bool settingsDue = false;
    for (const auto& file : kDatabaseFiles) {
        const bool settings = file.name == shared::kAppDatabaseFile;
        // A change whose save failed is stored at every tick anyway.
        if (settings && (!context.currentSettings.loaded() || context.currentSettings.saveFailedSinceStored())) {
            continue;
        }
        const auto& handle = databases.*file.handle;
        const auto database = handle.load();
        // Nothing is stored through these until they are opened again, which is looked at apart.
        if (!database || handle.awaitsReplacement() || database->openedImmutable() || database->openedReadOnly() ||
            database->fileMoved()) {
            continue;
        }
        const auto version = database->dataVersion();
        auto& noted = databases.*file.dataVersion;
        // An absent version, or one equal to the noted one, means there is nothing new.
        // adoptConnection resets the noted version, so each new connection is looked at once.
        if (!version || noted == version) continue;
        const Found found = settings ? settingsRowTrouble(*database) : otherTable(*database, file.tables());
        // A lock held elsewhere leaves the version unnoted, so the same change is looked at again
        // at the next call. Any other failure is noted and handled below.
        if (!found && found.reason().heldUp()) continue;
        noted = version;
        if (settings) {
            // A read failure other than a lock also counts as trouble, so the caller stores the
            // settings.
            if (!found || !found->empty()) {
                settingsDue = true;
                // The row may be noted as read since this change, which a save takes for nothing to
                // store: it would pass for done and leave the file as it is.
                databases.appRowDataVersion.reset();
            }
            if (found && (*found == kNoSettingsTable || *found == kNoSettingsRow)) {
                tellSettingsRemoved(context.console, *found);
            }
            continue;
        }
        std::string what;
        std::string_view mark;
        // Only a foreign table or a too-large definition moves a statistics file. Other read
        // failures leave it where it is, with the version noted, so they are not tried again until
        // the file changes.
        if (found && !found->empty()) {
            what = "holds a table the agent did not make (" + *found + ")";
            mark = kOtherTableMark;
        } else if (!found && found.reason().tooBig()) {
            what = "holds more than the programs ever store (" + found.reason().message + ")";
            mark = kTooLargeMark;
        } else {
            continue;
        }
        const auto moved = setAsideFile(context, databases, file, std::string(file.name) + std::string(mark),
                                        what + "; it was moved aside to ", ", and a new one is made in its place.");
        // A failed move is only told. The version stays noted, so the move is not tried again
        // until the file changes again.
        if (!moved) {
            context.console << file.name << " " << what << "; it could not be moved aside: " << moved.reason() << "."
                            << std::endl;
        }
    }
    return settingsDue;
}

}  // namespace stillmoor::storage
