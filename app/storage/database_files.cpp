#include "app/storage/database_files.h"

#include <filesystem>

namespace stillmoor::storage {
namespace {

// Renames an older file unless the new name is taken. The folder is every account's: a link or
// anything else planted under the older name stays where it is, and the file is made new.
void moveOlderFile(platform::FileSystem& fileSystem, const std::filesystem::path& from,
                   const std::filesystem::path& to) {
    if (!fileSystem.exists(from)) return;
    // Ignored: the file keeps its old name and is never opened.
    (void)fileSystem.renameRegularFile(from, to);
}

void createMissingFiles(StorageContext& context, const std::filesystem::path& folder) {
    for (const auto& file : kDatabaseFiles) {
        // Ignored: a failure shows up when the file is opened.
        (void)context.fileSystem.createExclusive(folder / file.name, kSharedFileMode);
    }
}

// Opens the files in order, each handle taking its connection at once; the error of the first
// open that fails, or empty.
std::string openAll(StorageContext& context, const std::filesystem::path& folder) {
    for (const auto& file : kDatabaseFiles) {
        auto opened = shared::Database::open(folder / file.name, shared::Database::Access::readWriteCreate);
        if (!opened) return opened.reason().empty() ? std::string("unknown error") : opened.reason();
        (context.databases.*file.handle).store(std::move(opened).value());
    }
    return {};
}

std::int64_t integerAt(const shared::SqlRow& row, std::size_t column) {
    const auto* value = column < row.size() ? std::get_if<std::int64_t>(&row[column]) : nullptr;
    return value ? *value : -1;
}

}  // namespace

StepOutcome createAndOpenDatabases(StorageContext& context) {
    auto& databases = context.databases;
    platform::MutexLock lock(databases.reopenMutex);
    databases.released = false;
    const std::filesystem::path folder = context.paths.sharedFolder();
    moveOlderFile(context.fileSystem, folder / "dbApp.db", folder / shared::kAppDatabaseFile);
    moveOlderFile(context.fileSystem, folder / "dbBrowser.db", folder / shared::kBrowserDatabaseFile);
    createMissingFiles(context, folder);

    bool failed = false;
    if (!openAll(context, folder).empty()) {
        for (const auto& file : kDatabaseFiles) (databases.*file.handle).store(nullptr);
        createMissingFiles(context, folder);
        if (std::string error = openAll(context, folder); !error.empty()) {
            context.console << "Error creating database: " << error << std::endl;
            failed = true;
        }
    }
    // Told: the writers that try again later say nothing more until all is open.
    databases.reopenFailureTold = failed;

    for (const auto& file : kDatabaseFiles) {
        auto database = (databases.*file.handle).load();
        databases.*file.logFiles = {};
        if (!database) continue;
        // Ignored: a file that refuses write-ahead logging keeps the journal mode it has.
        (void)database->enableWriteAheadLog();
        adoptConnection(databases, context.fileSystem, file, std::move(database));
    }
    if (!databases.app.load()) return StepOutcome::settingsUndone;
    return failed ? StepOutcome::statisticsUndone : StepOutcome::done;
}

void adoptConnection(Databases& databases, const platform::FileSystem& fileSystem, const DatabaseFile& file,
                     std::shared_ptr<shared::Database> connection) {
    // Nothing noted (a read that failed) is noted at a later look.
    databases.*file.logFiles = shared::noteLogFiles(fileSystem, *connection);
    databases.openedOnce = true;
    (databases.*file.handle).store(std::move(connection));
}

Checkpoint checkpointLog(shared::Database& database) {
    // One row: whether a reader or writer held it back, the pages in the log, those copied.
    const auto result = database.run("PRAGMA wal_checkpoint(PASSIVE)");
    if (!result.ok() || result.value().empty()) return Checkpoint::failed;
    const auto& row = result.value().front();
    // A file that is not in write-ahead-log mode has no log to copy (-1 pages).
    return integerAt(row, 0) == 0 && integerAt(row, 1) == integerAt(row, 2) ? Checkpoint::complete
                                                                            : Checkpoint::partial;
}

void checkpointDatabases(Databases& databases) {
    for (const auto& file : kDatabaseFiles) {
        // What is left is copied at the next call.
        if (auto database = (databases.*file.handle).load()) (void)checkpointLog(*database);
    }
}

void releaseDatabases(Databases& databases) {
    for (const auto& file : kDatabaseFiles) {
        if (auto database = (databases.*file.handle).load()) database->interrupt();
    }
    platform::MutexLock lock(databases.reopenMutex);
    databases.released = true;
    for (const auto& file : kDatabaseFiles) {
        // Run once the interrupted statement has ended; a statement clears the pending interrupt.
        if (auto database = (databases.*file.handle).load()) (void)checkpointLog(*database);
        (databases.*file.handle).store(nullptr);
        databases.*file.logFiles = {};
    }
}

}  // namespace stillmoor::storage
