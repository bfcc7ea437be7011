#include "app/storage/moved_databases.h"

#include <array>
#include <optional>
#include <string_view>

#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"

namespace stillmoor::storage {
namespace {

namespace fs = std::filesystem;

enum class Kind { app, helper, browser };

struct DatabaseFile {
    std::string_view name;
    std::atomic<std::shared_ptr<shared::Database>> Databases::*handle;
    Kind kind;
};

// In the order the files are opened at start-up.
constexpr std::array<DatabaseFile, 3> kFiles{{
    {shared::kBrowserDatabaseFile, &Databases::browser, Kind::browser},
    {shared::kHelperDatabaseFile, &Databases::helper, Kind::helper},
    {shared::kAppDatabaseFile, &Databases::app, Kind::app},
}};

// A file with no table and no version: made just now, by this agent or by SQLite for a relay.
// Anything else (a copy put back, another program's file) is left to the next start's migrations.
bool holdsNothing(shared::Database& database) {
    const auto tables = database.run("SELECT count(*) FROM sqlite_master").scalar();
    const auto* count = tables ? std::get_if<std::int64_t>(&*tables) : nullptr;
    return count && *count == 0 && database.userVersion() == 0;
}

// The tables a new file gets at first start, at the current version.
shared::SqlStatus prepareNewFile(StorageContext& context, Kind kind, shared::Database& database) {
    switch (kind) {
        case Kind::app:
            if (auto created = database.run(createTableSql(settingsTable())); !created) return created.status();
            return database.setUserVersion(kSchemaVersion);
        case Kind::helper:
            return {};  // createTables, run for every file opened again, makes them
        case Kind::browser:
            return prepareBrowserDatabase(context.databases);
    }
    return {};
}

// A connection to the file at the path, made as at first start when it is missing; the error text
// when it cannot be opened.
shared::Result<std::shared_ptr<shared::Database>> openAtPath(StorageContext& context, const fs::path& path) {
    // Ignored: a file that cannot be made shows up when it is opened.
    (void)context.fileSystem.createExclusive(path, kSharedFileMode);
    auto opened = shared::Database::open(path, shared::Database::Access::readWriteCreate);
    if (!opened) return shared::failed(opened.reason());
    // Ignored, as at start-up: the file keeps the journal mode it has.
    (void)opened.value()->enableWriteAheadLog();
    return opened;
}

// The connection to the file now at the path of the one that `moved` had open.
shared::Result<std::shared_ptr<shared::Database>> reopen(StorageContext& context, const DatabaseFile& file,
                                                         std::shared_ptr<shared::Database> moved) {
    const fs::path path = context.paths.sharedFolder() / file.name;
    if (!context.fileSystem.exists(path)) {
        // The write-ahead log and shared memory still beside it (when the file alone went) are the
        // old file's: a new file would take their pages for its own.
        for (const char* companion : {"-wal", "-shm"}) (void)context.fileSystem.remove(fs::path(path) += companion);
        // The old connection stays until the new one is there: they share no file.
        return openAtPath(context, path);
    }
    // Another file at the path, perhaps beside the old one's log: no page of the old file may
    // stay in that log, and the old connection goes first, as two connections of one process on
    // the same shared memory would not see each other's locks.
    (void)moved->run("PRAGMA wal_checkpoint(TRUNCATE)");
    (context.databases.*file.handle).store(nullptr);
    moved.reset();
    return openAtPath(context, path);
}

}  // namespace

Reopening reopenMovedDatabases(StorageContext& context) {
    auto& databases = context.databases;
    platform::MutexLock lock(databases.reopenMutex);
    std::vector<std::pair<const DatabaseFile*, std::shared_ptr<shared::Database>>> moved;
    for (const auto& file : kFiles) {
        auto database = (databases.*file.handle).load();
        if (database && database->fileMoved()) moved.emplace_back(&file, std::move(database));
    }
    Reopening reopening;
    if (moved.empty()) {
        databases.reopenFailureTold = false;
        return reopening;
    }

    const auto folder = context.paths.sharedFolder();
    if (!context.fileSystem.isDirectory(folder) &&
        context.fileSystem.createFolder(folder, kSharedFolderMode) == platform::CreateResult::created) {
        context.console << "The shared folder " << folder.string() << " was gone; it was made again." << std::endl;
    }
    for (auto& [file, old] : moved) {
        auto opened = reopen(context, *file, std::move(old));
        if (!opened) {
            reopening.failures.push_back(std::string(file->name) +
                                         " again after it was removed or replaced: " + opened.reason());
            continue;
        }
        const bool isNew = holdsNothing(*opened.value());
        (databases.*file->handle).store(opened.value());
        if (isNew) {
            if (auto prepared = prepareNewFile(context, file->kind, *opened.value()); !prepared) {
                context.console << "Error making the tables of " << file->name << ": " << prepared.reason().message
                                << "." << std::endl;
            }
        }
        if (file->kind == Kind::app) reopening.appReopened = true;
        context.console << file->name << " was removed or replaced while in use; it was opened again at "
                        << (folder / file->name).string() << "." << std::endl;
    }
    // Whatever a file that was put back lacks, as at every start; no file loses anything by it.
    createTables(context);
    createUsageIndexes(databases);

    if (reopening.failures.empty()) {
        databases.reopenFailureTold = false;
    } else if (!databases.reopenFailureTold) {
        databases.reopenFailureTold = true;
        for (const auto& failure : reopening.failures) {
            context.console << "Error opening " << failure << ". Nothing is stored in it until it can be." << std::endl;
        }
    }
    return reopening;
}

void keepDatabasesAtTheirPaths(StorageContext& context) {
    // A failed save says so itself, and the document stays in memory for the next one.
    if (reopenMovedDatabases(context).appReopened) (void)saveSettings(context);
}

}  // namespace stillmoor::storage
