#include "app/storage/migrations.h"

#include <algorithm>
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
const TableSpec kOlderBrowserStats{
    "stats", {{"date", "REAL"}, {"domain", "TEXT"}, {"seconds", "REAL"}}, {"date", "domain"}};

constexpr std::int32_t kUnmigrated = 0;

bool succeeds(shared::Database& database, std::string_view sql, const std::vector<shared::SqlValue>& bindings = {}) {
    return database.run(sql, bindings).ok();
}

std::string dropTableSql(std::string_view table) { return "DROP TABLE IF EXISTS \"" + std::string(table) + "\""; }

bool hasUserColumn(shared::Database& database) {
    const auto columns = database.run(R"(PRAGMA table_info("stats"))");
    return columns && std::ranges::any_of(*columns, [](const shared::SqlRow& column) {
               return column.size() > 1 && column[1] == shared::SqlValue(std::string("user"));
           });
}

// Rows of the older layout take the user "Unknown". A column left by an earlier, failed attempt
// is kept, so that attempt does not make every later one fail.
bool addUserColumn(shared::Database& database) {
    return hasUserColumn(database) ||
           succeeds(database, R"(ALTER TABLE "stats" ADD COLUMN "user" TEXT NOT NULL DEFAULT ('Unknown'))");
}

bool runAppMigration(shared::Database& app, const std::filesystem::path& helperFile) {
    if (!succeeds(app, createTableSql(settingsTable()))) return false;
    if (!succeeds(app, createTableSql(kOlderAppStats))) return false;
    if (!succeeds(app, dropTableSql("current"))) return false;
    if (!addUserColumn(app)) return false;
    // The path is bound: a quote in a folder name cannot end the statement early.
    if (!succeeds(app, "ATTACH DATABASE ? AS new", {helperFile.string()})) return false;
    // Rows already copied by an earlier attempt are skipped rather than failing every start.
    const bool copied = succeeds(app, "INSERT OR IGNORE INTO new.statsApp SELECT * FROM stats");
    // Detached after a failed copy too, so the connection does not keep the file.
    const bool detached = succeeds(app, "DETACH new");
    if (!copied || !detached) return false;
    if (!succeeds(app, dropTableSql(kOlderAppStats.name))) return false;
    app.setUserVersion(kSchemaVersion);
    return true;
}

bool runBrowserMigration(Databases& databases) {
    if (auto browser = databases.browser.load()) {
        if (!succeeds(*browser, createTableSql(kOlderBrowserStats))) return false;
        if (!addUserColumn(*browser)) return false;
        for (const auto& table : browserTables()) {
            if (!succeeds(*browser, createTableSql(table))) return false;
        }
    }
    if (auto helper = databases.helper.load()) {
        const auto& tables = helperTables();
        const auto blockedTime =
            std::ranges::find_if(tables, [](const TableSpec& table) { return table.name == "statsBlockedTime"; });
        if (!succeeds(*helper, createTableSql(*blockedTime))) return false;
    }
    if (auto browser = databases.browser.load()) browser->setUserVersion(kSchemaVersion);
    return true;
}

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

}  // namespace

void migrateDatabases(StorageContext& context, platform::UserDefaults& standardDefaults, const platform::Clock& clock) {
    if (auto app = context.databases.app.load()) {
        const auto version = patientVersion(context, *app, shared::kAppDatabaseFile);
        if (version && *version <= 3) {
            migrateAppDatabase(context, *version);
            importLegacySettings(context, standardDefaults);
            convertV3Settings(context, clock);
        }
    }
    if (auto browser = context.databases.browser.load()) {
        const auto version = patientVersion(context, *browser, shared::kBrowserDatabaseFile);
        if (version && *version <= 3) migrateBrowserDatabase(context, *version);
    }
    // Files of any earlier start get them now, once; the tables' own definitions stay as they are.
    createUsageIndexes(context.databases);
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
    if (runBrowserMigration(context.databases)) return;
    context.alerts.runModal(platform::Alert{
        .title = "Browser Statistics Update Failed",
        .message = "Unfortunately, something went wrong while updating your browser statistics.",
        .buttons = {"OK"},
    });
}

}  // namespace stillmoor::storage
