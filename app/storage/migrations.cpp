#include "app/storage/migrations.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/storage/database_files.h"
#include "app/storage/legacy_import.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "app/storage/v3_conversion.h"

namespace stillmoor::storage {
namespace {

// The statistics tables as the older layout had them, before the "user" column.
const TableSpec kOlderAppStats{"stats", {{"date", "REAL"}, {"file", "TEXT"}, {"seconds", "REAL"}}, {"date", "file"}};
// The same with the column an earlier attempt of an older program added.
const TableSpec kOlderAppStatsWithUser{
    "stats", {{"date", "REAL"}, {"file", "TEXT"}, {"seconds", "REAL"}, {"user", "TEXT"}}, {"date", "file"}};
const TableSpec kOlderBrowserStats{
    "stats", {{"date", "REAL"}, {"domain", "TEXT"}, {"seconds", "REAL"}}, {"date", "domain"}};

constexpr std::int32_t kUnmigrated = 0;

std::string dropTableSql(std::string_view table) { return "DROP TABLE IF EXISTS \"" + std::string(table) + "\""; }

std::optional<bool> hasTable(shared::Database& database, std::string_view table) {
    const auto found =
        database.run("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(table)});
    if (!found) return std::nullopt;
    return !found->empty();
}

std::optional<bool> hasUserColumn(shared::SqlStatements& statements) {
    const auto columns = statements.run(R"(PRAGMA table_info("stats"))");
    if (!columns) return std::nullopt;
    return std::ranges::any_of(*columns, [](const shared::SqlRow& column) {
        return column.size() > 1 && column[1] == shared::SqlValue(std::string("user"));
    });
}

shared::SqlStatus failedWith(std::string message) { return shared::Failed{shared::SqlError{0, std::move(message)}}; }

// Copies the older application statistics into "statsApp" of "data-helper.db" under the user
// "Unknown" (or the user of a column an older attempt added). Committed on its own, before the
// application file changes: a transaction over two files in write-ahead-log mode is atomic only
// file by file, and the copy skips rows already there, so after a crash it is simply made again.
shared::SqlStatus copyOlderAppStatistics(shared::Database& app, const std::filesystem::path& helperFile) {
    const auto older = hasTable(app, kOlderAppStats.name);
    if (!older) return failedWith("the tables of " + std::string(shared::kAppDatabaseFile) + " cannot be read");
    if (!*older) return {};
    const auto withUser = hasUserColumn(app);
    if (!withUser) return failedWith("the older statistics cannot be read");
    // The path is bound: a quote in a folder name cannot end the statement early.
    if (auto attached = app.run("ATTACH DATABASE ? AS new", {helperFile.string()}); !attached) return attached.status();
    // Both tables as the programs make them, looked at in the copy's own transaction: nothing stored
    // with another's runs in the copy.
    const auto copied = app.transaction([&](shared::Database::Transaction& step) -> shared::SqlStatus {
        if (auto own = shared::requireOwnTables(step, {*withUser ? kOlderAppStatsWithUser : kOlderAppStats}); !own) {
            return own;
        }
        if (auto own = shared::requireOwnTables(step, {helperTables().front()}, "new"); !own) return own;
        return step
            .run(std::string("INSERT OR IGNORE INTO new.statsApp (date, file, seconds, user) ") +
                 "SELECT date, file, seconds, " + (*withUser ? "user" : "'Unknown'") + " FROM stats")
            .status();
    });
    // Detached after a failed copy too, so the connection does not keep the file.
    const auto detached = app.run("DETACH new");
    if (!copied) return copied;
    return detached.status();
}

// The application file's own change, with its version, in one transaction: at the older layout
// and version or at the current ones, never in between.
shared::SqlStatus runAppMigration(shared::Database& app, const std::filesystem::path& helperFile) {
    if (auto copied = copyOlderAppStatistics(app, helperFile); !copied) return copied;
    return app.transaction([](shared::Database::Transaction& step) -> shared::SqlStatus {
        for (const std::string& sql :
             {createTableSql(settingsTable()), dropTableSql("current"), dropTableSql(kOlderAppStats.name)}) {
            if (auto done = step.run(sql); !done) return done.status();
        }
        return step.setUserVersion(kSchemaVersion);
    });
}

// Rows of the older layout take the user "Unknown". A column left by an earlier attempt of an
// older program is kept. The table must be the programs' own, at either layout: the column's
// default is checked against another's constraints row by row.
shared::SqlStatus addUserColumn(shared::SqlStatements& statements) {
    const auto present = hasUserColumn(statements);
    if (!present) return failedWith("the website statistics cannot be read");
    const TableSpec& layout = *present ? shared::browserTableDefinitions().front() : kOlderBrowserStats;
    if (auto own = shared::requireOwnTables(statements, {layout}); !own) return own;
    if (*present) return {};
    return statements.run(R"(ALTER TABLE "stats" ADD COLUMN "user" TEXT NOT NULL DEFAULT ('Unknown'))").status();
}

}  // namespace

shared::SqlStatus prepareBrowserDatabase(Databases& databases) {
    // Made first and on its own: it is there or not, and making it again changes nothing.
    if (auto helper = databases.helper.load()) {
        const auto& tables = helperTables();
        const auto blockedTime =
            std::ranges::find_if(tables, [](const TableSpec& table) { return table.name == "statsBlockedTime"; });
        if (auto created = helper->run(createTableSql(*blockedTime)); !created) return created.status();
    }
    auto browser = databases.browser.load();
    if (!browser) return {};
    return browser->transaction([](shared::Database::Transaction& step) -> shared::SqlStatus {
        if (auto created = step.run(createTableSql(kOlderBrowserStats)); !created) return created.status();
        if (auto added = addUserColumn(step); !added) return added;
        for (const auto& table : browserTables()) {
            if (auto created = step.run(createTableSql(table)); !created) return created.status();
        }
        return step.setUserVersion(kSchemaVersion);
    });
}

namespace {

// The file's version, asked again while it cannot be read: a version that cannot be read is no
// version, and a file is never migrated, converted or reset on a guess.
std::optional<std::int32_t> patientVersion(StorageContext& context, shared::Database& database,
                                           std::string_view fileName) {
    auto version = database.userVersion();
    for (int attempt = 1; attempt < kPatientReadAttempts && !version; ++attempt) {
        if (attempt == 1) context.console << fileName << " cannot be read yet; trying again." << std::endl;
        version = database.userVersion();
    }
    if (!version) context.console << fileName << " could not be read; it was left as it is." << std::endl;
    return version;
}

// The part of "data-app.db": its migration, the legacy import and the conversion.
StepOutcome migrateSettingsFile(StorageContext& context, platform::UserDefaults& standardDefaults,
                                const platform::Clock& clock) {
    auto app = context.databases.app.load();
    if (!app) return StepOutcome::settingsUndone;
    const auto version = patientVersion(context, *app, shared::kAppDatabaseFile);
    if (!version) return StepOutcome::settingsUndone;
    // An import that could not finish at an earlier start is tried again, with its conversion.
    if (*version <= 3 || legacySettingsWaiting(standardDefaults)) {
        migrateAppDatabase(context, *version);
        const LegacyImport imported = importLegacySettings(context, standardDefaults);
        // Without a row the conversion resets, which an import still to come must not meet.
        const V3Conversion converted = convertV3Settings(
            context, clock,
            imported == LegacyImport::failed ? WithoutSettingsRow::leaveToTheLoad : WithoutSettingsRow::reset);
        // The keys go only once their settings are stored as current ones: a conversion that could
        // not be stored is made from them again at the next start.
        if (converted == V3Conversion::done && imported == LegacyImport::stored) {
            removeLegacySettings(context, standardDefaults);
        }
        // A conversion that could not be stored is the load's to use; an import is tried again.
        return imported == LegacyImport::failed || converted == V3Conversion::unread ? StepOutcome::settingsUndone
                                                                                     : StepOutcome::done;
    }
    // A version-3 row whose conversion could not be stored at an earlier start.
    const V3Conversion converted = convertV3Settings(context, clock, WithoutSettingsRow::leaveToTheLoad);
    return converted == V3Conversion::unread ? StepOutcome::settingsUndone : StepOutcome::done;
}

}  // namespace

StepOutcome migrateDatabases(StorageContext& context, platform::UserDefaults& standardDefaults,
                             const platform::Clock& clock) {
    StepOutcome outcome = migrateSettingsFile(context, standardDefaults, clock);
    if (auto browser = context.databases.browser.load()) {
        const auto version = patientVersion(context, *browser, shared::kBrowserDatabaseFile);
        if (version && *version <= 3) migrateBrowserDatabase(context, *version);
        if (!version) outcome = worse(outcome, StepOutcome::statisticsUndone);
    } else {
        outcome = worse(outcome, StepOutcome::statisticsUndone);
    }
    // Files of any earlier start get them now, once; the tables' own definitions stay as they are.
    createUsageIndexes(context.databases);
    return outcome;
}

void migrateAppDatabase(StorageContext& context, std::int32_t version) {
    if (version != kUnmigrated) return;
    auto app = context.databases.app.load();
    if (!app) return;
    if (runAppMigration(*app, context.paths.sharedFolder() / shared::kHelperDatabaseFile)) return;
    context.alerts.runModal(platform::Alert{
        .title = "Application Settings Update Failed",
        .message = "Unfortunately, something went wrong while updating your application statistics.",
        .buttons = {"OK"},
    });
}

void migrateBrowserDatabase(StorageContext& context, std::int32_t version) {
    if (version != kUnmigrated) return;
    if (prepareBrowserDatabase(context.databases)) return;
    context.alerts.runModal(platform::Alert{
        .title = "Browser Statistics Update Failed",
        .message = "Unfortunately, something went wrong while updating your browser statistics.",
        .buttons = {"OK"},
    });
}

}  // namespace stillmoor::storage
