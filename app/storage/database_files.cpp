#include "app/storage/database_files.h"

#include <filesystem>
#include <optional>

#include "app/storage/moved_databases.h"
#include "app/storage/statistics_check.h"
#include "shared/control_characters.h"
#include "shared/database_reopening.h"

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

// Opens the file into its handle, which is absent when that fails or waits; SQLite's error, or
// empty.
std::string openInto(StorageContext& context, Databases& databases, const DatabaseFile& file)
    REQUIRES(databases.reopenMutex) {
    auto opening = openDatabaseFile(context, databases, file);
    (databases.*file.handle).store(std::move(opening.connection));
    return std::move(opening.failure);
}

// Tells why each file in `errors` could not be opened, unless the console has told that already.
// `databases` are the context's, named for the lock they hold.
void tellFailures(StorageContext& context, Databases& databases, const std::filesystem::path& folder,
                  const std::array<std::string, kDatabaseFiles.size()>& errors) REQUIRES(databases.reopenMutex) {
    bool folderTold = false;
    for (std::size_t i = 0; i < kDatabaseFiles.size(); ++i) {
        const auto& file = kDatabaseFiles[i];
        auto& told = databases.*file.failureTold;
        if (errors[i].empty()) {
            told.clear();
            continue;
        }
        auto failure = describeOpenFailure(context.fileSystem, folder, file.name, errors[i]);
        if (failure.why != told && !(failure.ofTheFolder && folderTold)) {
            context.console << "Error creating database: ";
            if (!failure.ofTheFolder) context.console << file.name << ": ";
            context.console << failure.why << ".";
            if (!failure.ofTheFolder && file.name != shared::kAppDatabaseFile) context.console << kStatisticsNotWritten;
            context.console << std::endl;
        }
        folderTold = folderTold || failure.ofTheFolder;
        told = std::move(failure.why);
    }
}

// What stands at `path` in the place of a file SQLite opens there; absent for a file or nothing.
std::optional<std::string> whatIsInThePlaceOf(const platform::FileSystem& fileSystem,
                                              const std::filesystem::path& path) {
    const auto kind = fileSystem.kind(path);
    if (!kind) return std::nullopt;
    switch (*kind) {
        case platform::FileKind::regularFile:
            return std::nullopt;
        case platform::FileKind::symbolicLink:
            return "a symbolic link is in its place, and links are not followed";
        case platform::FileKind::folder:
            return "a folder is in its place";
        case platform::FileKind::namedPipe:
            return "a named pipe (FIFO) is in its place";
        case platform::FileKind::other:
            break;
    }
    return "something other than a file is in its place";
}

}  // namespace

StepOutcome createAndOpenDatabases(StorageContext& context) {
    auto& databases = context.databases;
    platform::MutexLock lock(databases.reopenMutex);
    databases.released = false;
    const std::filesystem::path folder = context.paths.sharedFolder();
    clearCutSettingsFileMove(context, databases);
    moveOlderFile(context.fileSystem, folder / "dbApp.db", folder / shared::kAppDatabaseFile);
    moveOlderFile(context.fileSystem, folder / "dbBrowser.db", folder / shared::kBrowserDatabaseFile);
    createMissingFiles(context, folder);

    // Each on its own: a statistics file that cannot be opened holds neither the settings back nor
    // the other file.
    std::array<std::string, kDatabaseFiles.size()> errors;
    bool failed = false;
    for (std::size_t i = 0; i < kDatabaseFiles.size(); ++i) {
        errors[i] = openInto(context, databases, kDatabaseFiles[i]);
        failed = failed || !errors[i].empty();
    }
    if (failed) {
        createMissingFiles(context, folder);
        for (std::size_t i = 0; i < kDatabaseFiles.size(); ++i) {
            if (!errors[i].empty()) errors[i] = openInto(context, databases, kDatabaseFiles[i]);
        }
    }
    tellFailures(context, databases, folder, errors);

    for (const auto& file : kDatabaseFiles) {
        auto database = (databases.*file.handle).load();
        databases.*file.logFiles = {};
        if (!database) continue;
        // Ignored: a file that refuses write-ahead logging keeps the journal mode it has.
        (void)database->enableWriteAheadLog();
        tellWhetherOpenedReadOnly(context, file, *database);
        tellWhetherReadable(context, databases, file, *database);
        adoptConnection(databases, context.fileSystem, file, std::move(database));
    }
    if (!databases.app.load()) return StepOutcome::settingsUndone;
    const bool allOpen = databases.helper.load() && databases.browser.load();
    return allOpen ? StepOutcome::done : StepOutcome::statisticsUndone;
}

FileOpening openDatabaseFile(StorageContext& context, Databases& databases, const DatabaseFile& file) {
    if (awaitsLookAtItsLog(context, databases, file)) return {};
    auto opened = shared::openDatabase(context.fileSystem, context.paths.sharedFolder() / file.name,
                                       shared::Database::Access::readWriteCreate, context.clock.now(), context.console,
                                       shared::StatisticsLog::settled);
    if (!opened) return {nullptr, opened.reason().empty() ? std::string("unknown error") : opened.reason()};
    return {std::move(opened).value(), {}};
}

OpenFailure describeOpenFailure(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                std::string_view name, std::string_view error) {
    const std::string bracketed = " (" + std::string(error) + ")";
    if (!fileSystem.isDirectory(folder)) {
        return {"the shared folder " + shared::shownPath(folder) +
                    (fileSystem.exists(folder) ? " is not a folder" : " is missing") + bracketed,
                true};
    }
    const auto inThePlace = whatIsInThePlaceOf(fileSystem, folder / name);
    return {inThePlace ? *inThePlace + bracketed : std::string(error)};
}

std::string describeReadFailure(const platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                const shared::SqlError& error) {
    // A log file that cannot be opened fails the first read, not the open of the file.
    if (error.fileCannotBeOpened()) {
        for (const auto& companion : {shared::logFilePath(file), shared::sharedMemoryFilePath(file)}) {
            if (const auto inThePlace = whatIsInThePlaceOf(fileSystem, companion)) {
                return companion.filename().string() + ": " + *inThePlace + " (" + error.message + ")";
            }
        }
    }
    return error.message;
}

void adoptConnection(Databases& databases, const platform::FileSystem& fileSystem, const DatabaseFile& file,
                     std::shared_ptr<shared::Database> connection) {
    // Nothing noted (a read that failed) is noted at a later look.
    databases.*file.logFiles = shared::noteLogFiles(fileSystem, *connection);
    watchForIndexesOutOfStep(databases, file, *connection);
    // Its file is looked at once, whatever the one before saw.
    (databases.*file.dataVersion).reset();
    databases.openedOnce = true;
    (databases.*file.handle).store(std::move(connection));
}

void tellWhetherReadable(StorageContext& context, Databases& databases, const DatabaseFile& file,
                         shared::Database& connection) {
    if (!file.readFailureTold) return;
    auto& told = databases.*file.readFailureTold;
    // The schema is on the file's first page, which a file that is no database fails.
    const auto read = connection.run("SELECT count(*) FROM sqlite_master");
    if (read) {
        if (!told.empty()) context.console << file.name << " can be read now." << std::endl;
        told.clear();
        return;
    }
    if (read.reason().heldUp()) return;
    auto why = describeReadFailure(context.fileSystem, connection.file(), read.reason());
    if (why == told) return;
    told = std::move(why);
    context.console << "Error reading " << file.name << ": " << told << "."
                    << " Its statistics are not written until it can be read, which is tried every second."
                    << std::endl;
}

void tellWhetherOpenedReadOnly(StorageContext& context, const DatabaseFile& file, shared::Database& connection) {
    if (connection.openedImmutable()) {
        context.console << file.name << " was opened for reading only, as on read-only media: its folder cannot be "
                        << "written, so no log can be made beside it. Nothing is stored in it until the folder can "
                        << "be written, which is looked at every second." << std::endl;
        return;
    }
    if (!connection.openedReadOnly()) return;
    context.console << file.name << " was opened for reading only: the file cannot be written. Nothing is stored "
                    << "in it until it can be, which is looked at every second." << std::endl;
}

void checkpointDatabases(Databases& databases) {
    for (const auto& file : kDatabaseFiles) {
        // What is left is copied at the next call.
        if (auto database = (databases.*file.handle).load()) (void)checkpointLog(*database);
    }
}

void releaseDatabases(Databases& databases, const platform::FileSystem& fileSystem) {
    for (const auto& file : kDatabaseFiles) {
        if (auto database = (databases.*file.handle).load()) database->interrupt();
    }
    platform::MutexLock lock(databases.reopenMutex);
    databases.released = true;
    for (const auto& file : kDatabaseFiles) {
        // Run once the interrupted statement has ended; a statement clears the pending interrupt. A
        // log set aside as not its file's goes into no file, nor at the close.
        auto database = (databases.*file.handle).load();
        if (database &&
            shared::settleNotedLog(fileSystem, *database, databases.*file.logFiles) == shared::NotedLog::itsFiles) {
            // A file whose tables are still to be checked keeps its log, which holds all that is
            // new: the next open reads the file with it, and checks it, again.
            const bool keepsItsLog = tablesCheckDue(databases, file) && database->closeWithoutCopyingLog();
            if (!keepsItsLog) (void)checkpointLog(*database);
        }
        (databases.*file.handle).store(nullptr);
        databases.*file.logFiles = {};
        (databases.*file.dataVersion).reset();
    }
}

}  // namespace stillmoor::storage
