#include "app/storage/moved_databases.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "app/storage/changed_files.h"
#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "app/storage/statistics_check.h"
#include "platform/read_limits.h"
#include "shared/control_characters.h"
#include "shared/database_log_files.h"
#include "shared/database_reopening.h"
#include "shared/set_aside_copies.h"

namespace stillmoor::storage {
namespace {

namespace fs = std::filesystem;

using Due = shared::ReopenReason;

struct Pending {
    const DatabaseFile* file;
    Due due;
};

// What came of one reopening: a connection, the reason it failed, or neither when it has to wait.
struct Outcome {
    std::shared_ptr<shared::Database> opened;
    std::string failure;
};

// A file with no table and no version: made just now, by this agent or by SQLite for a relay.
// Anything else (a copy put back, another program's file) is left to the next start's migrations.
bool holdsNothing(shared::Database& database) {
    const auto tables = database.run("SELECT count(*) FROM sqlite_master").scalar();
    const auto* count = tables ? std::get_if<std::int64_t>(&*tables) : nullptr;
    return count && *count == 0 && database.userVersion() == 0;
}

// The tables a new file gets at first start, at the current version.
shared::SqlStatus prepareNewFile(StorageContext& context, const DatabaseFile& file, shared::Database& database) {
    if (file.name == shared::kAppDatabaseFile) {
        if (auto created = database.run(createTableSql(settingsTable())); !created) return created.status();
        return database.setUserVersion(kSchemaVersion);
    }
    if (file.name == shared::kBrowserDatabaseFile) return prepareBrowserDatabase(context.databases);
    return {};  // createTables, run for every file opened again, makes the helper's
}

// A connection to `file` at its path, made as at first start when it is missing; the error text
// when it cannot be opened, and neither while it waits for the look at its log.
Outcome openAtPath(StorageContext& context, Databases& databases, const DatabaseFile& file)
    REQUIRES(databases.reopenMutex) {
    // Ignored: a file that cannot be made shows up when it is opened.
    (void)context.fileSystem.createExclusive(context.paths.sharedFolder() / file.name, kSharedFileMode);
    auto opening = openDatabaseFile(context, databases, file);
    // Ignored, as at start-up: the file keeps the journal mode it has.
    if (opening.connection) (void)opening.connection->enableWriteAheadLog();
    return {std::move(opening.connection), std::move(opening.failure)};
}

// Puts a connection to the file at the path in the place of the old one, once nothing else holds
// the old one: a connection opened while the old one lives would share its memory of the log files
// at the path and not see its locks. `before` runs first, on the old connection alone, and may
// decline (false) to keep it. Until then the old one serves the readers.
Outcome replaceOnceFree(StorageContext& context, Databases& databases, const DatabaseFile& file,
                        const std::function<bool(shared::Database&)>& before) REQUIRES(databases.reopenMutex) {
    auto& handle = databases.*file.handle;
    Outcome outcome;
    const bool free = handle.replaceUnlessHeld([&](DatabaseHandle::Connection& connection) {
        databases.reopenMutex.assumeHeld();  // by this thread, which runs this now
        if (connection && !before(*connection)) return false;
        connection.reset();
        databases.*file.logFiles = {};
        outcome = openAtPath(context, databases, file);
        // Absent when the open failed, and opened at the next look.
        connection = outcome.opened;
        return true;
    });
    return free ? outcome : Outcome{};
}

// `databases` are the context's, named for the lock they hold.
Outcome reopen(StorageContext& context, Databases& databases, const Pending& pending) REQUIRES(databases.reopenMutex) {
    const fs::path path = context.paths.sharedFolder() / pending.file->name;
    const auto inUse = databases.*pending.file->logFiles;
    // Before anyone waits for the old connection's readers.
    if (!shared::setOldLogFilesAside(context.fileSystem, path, pending.due, inUse, context.clock.now())) return {};
    if (pending.due == Due::absent || (pending.due == Due::moved && !context.fileSystem.exists(path))) {
        // The old connection, if any, stays with those who hold it: the two share no file.
        if (!shared::readyToOpenAgain(context.fileSystem, path, pending.due, nullptr, inUse)) return {};
        return openAtPath(context, databases, *pending.file);
    }
    // Another file at the path, or the same file with other log files: what is written through the
    // old connection meanwhile would be lost.
    if (pending.due == Due::moved || pending.due == Due::logFiles) {
        (databases.*pending.file->handle).setAwaitsReplacement();
    }
    return replaceOnceFree(context, databases, *pending.file, [&](shared::Database& old) {
        return shared::readyToOpenAgain(context.fileSystem, path, pending.due, &old, inUse);
    });
}

std::string_view openedLine(Due due) {
    switch (due) {
        case Due::absent:
            return " can be opened now; it is open at ";
        case Due::moved:
            return " was removed or replaced while in use; it was opened again at ";
        case Due::logFiles:
            return "'s write-ahead log was removed or replaced while in use; the file was opened again at ";
        case Due::writable:
            return " can be written now; it was opened again at ";
        case Due::openableAsUsual:
            return " can be opened with its log files now; it was opened again at ";
        case Due::none:
            break;
    }
    return {};
}

// The settings file's kinds of copies, each moved aside by replaceSettingsFile.
constexpr std::array<std::string_view, 4> kSettingsFileCopies{kNotADatabasePrefix, kDamagedPrefix, kOtherTablePrefix,
                                                              kTooLargePrefix};

// What SQLite makes beside a new settings file.
constexpr std::array<std::string_view, 3> kNewSettingsFileCompanions{"-wal", "-shm", "-journal"};

// A file made for the settings and what SQLite made beside it: regular files alone, as the shared
// folder is every account's.
void removeWithCompanions(platform::FileSystem& fileSystem, const fs::path& path) {
    // Ignored: one left behind goes at the next start (clearCutSettingsFileMove).
    (void)fileSystem.removeRegularFile(path);
    for (const auto suffix : kNewSettingsFileCompanions) (void)fileSystem.removeRegularFile(fs::path(path) += suffix);
}

// Whether `name` is one of the new settings files replaceSettingsFile makes, or what SQLite made
// beside one: any other name that begins as they do is another program's, or a user's.
bool isNewSettingsFileName(std::string_view name) {
    for (const auto suffix : kNewSettingsFileCompanions) {
        if (name.ends_with(suffix) &&
            shared::isCopyName(name.substr(0, name.size() - suffix.size()), kNewSettingsFilePrefix)) {
            return true;
        }
    }
    return shared::isCopyName(name, kNewSettingsFilePrefix);
}

// Writes into the new settings file at `path`: the table at the current version, write-ahead
// logging as at first start, and `value` as its row. Closed when this returns: its last
// connection's close copies its log into it and removes it, so that it can take another file's
// name alone.
shared::Status fillSettingsFile(const fs::path& path, std::string_view value) {
    auto opened = shared::Database::open(path, shared::Database::Access::readWrite);
    if (!opened) return shared::failed(opened.reason());
    auto& database = *opened.value();
    database.setLongestValue(static_cast<std::int64_t>(platform::read_limits::kSettingsRow));
    if (!database.enableWriteAheadLog()) return shared::failed("the new file takes no write-ahead log");
    if (auto made = database.run(createTableSql(settingsTable())); !made) return shared::failed(made.reason().message);
    if (auto version = database.setUserVersion(kSchemaVersion); !version) {
        return shared::failed(version.reason().message);
    }
    if (!writeSettingsRow(database, std::string(value))) {
        return shared::failed("the settings could not be written into the new file");
    }
    return {};
}

// A new settings file at `path` (fillSettingsFile), made as at first start (kSharedFileMode) and
// holding all of itself; why not otherwise, nothing of it left then.
shared::Status buildSettingsFile(StorageContext& context, const fs::path& path, std::string_view value) {
    if (context.fileSystem.createExclusive(path, kSharedFileMode) != platform::CreateResult::created) {
        return shared::failed("a new file could not be made at " + shared::shownPath(path));
    }
    auto filled = fillSettingsFile(path, value);
    if (filled && context.fileSystem.exists(shared::logFilePath(path))) {
        filled = shared::failed("the new file's write-ahead log was left beside it");
    }
    if (!filled) removeWithCompanions(context.fileSystem, path);
    return filled;
}

}  // namespace

platform::Done replaceSettingsFile(StorageContext& context, Databases& databases, std::string_view prefix,
                                   std::string_view what, std::string_view after, std::string_view value) {
    static_assert(kDatabaseFiles.back().name == shared::kAppDatabaseFile);
    const auto& file = kDatabaseFiles.back();
    auto& fileSystem = context.fileSystem;
    const auto folder = context.paths.sharedFolder();
    const auto path = folder / file.name;
    // The file alone is read at the path from the link on, and kept so as the copy.
    const auto old = databases.app.load();
    if (old) {
        const auto copied = old->checkpointWithoutWaiting();
        if (!copied) {
            return shared::failed("its write-ahead log could not be copied into it: " + copied.reason().message);
        }
        if (copied->heldBack || copied->logFrames != copied->copiedFrames) {
            return shared::failed("a reader still reads part of its write-ahead log, which must go into it first");
        }
    }
    const Date now = context.clock.now();
    auto copy = shared::linkDatabaseAside(fileSystem, path, prefix, now, databases.appLogFiles);
    if (!copy) return shared::failed(copy.reason());
    const auto made = shared::newCopyPath(fileSystem, folder, kNewSettingsFilePrefix, now);
    auto placed = buildSettingsFile(context, made, value);
    if (placed) {
        placed = shared::replaceDatabase(fileSystem, path, made);
        if (!placed) removeWithCompanions(fileSystem, made);
    }
    if (!placed) {
        shared::unlinkDatabaseCopy(fileSystem, path, copy.value());
        return shared::failed(placed.reason());
    }
    // Its log files went with the copy: were its close to copy and remove the log files at the path
    // as the last connection to its file, they would be the new file's.
    if (old) (void)old->closeWithoutCopyingLog();
    shared::removeOldCopies(fileSystem, folder, prefix, copy->filename().string());
    context.console << file.name << " " << what << shared::shownPath(copy.value()) << after << std::endl;

    // The two share no file: the old connection stays with those who hold it.
    auto outcome = openAtPath(context, databases, file);
    if (!outcome.opened) {
        // Opened, and told, at the next look.
        databases.appSetAside = true;
        return {};
    }
    adoptConnection(databases, fileSystem, file, outcome.opened);
    context.console << file.name << " was made again at " << shared::shownPath(path) << "." << std::endl;
    tellWhetherOpenedReadOnly(context, file, *outcome.opened);
    return {};
}

void clearCutSettingsFileMove(StorageContext& context, Databases& databases) {
    const auto folder = context.paths.sharedFolder();
    shared::removeSecondNames(context.fileSystem, folder / shared::kAppDatabaseFile, kSettingsFileCopies);
    std::set<std::string> refused;
    for (const auto& name : context.fileSystem.list(folder).value_or(std::vector<std::string>{})) {
        if (!isNewSettingsFileName(name)) continue;
        // A folder, a link or anything else under such a name is not the agent's.
        if (context.fileSystem.kind(folder / name) != platform::FileKind::regularFile) continue;
        const auto removed = context.fileSystem.removeRegularFile(folder / name);
        if (removed) continue;
        // Left for a later start, and told once.
        if (!databases.cutMoveRefusalsTold.contains(name)) {
            context.console << "What a cut move of " << shared::kAppDatabaseFile
                            << " left could not be removed: " << shared::shownPath(folder / name) << ": "
                            << removed.reason() << "." << std::endl;
        }
        refused.insert(name);
    }
    databases.cutMoveRefusalsTold = std::move(refused);
}

Reopening reopenMovedDatabases(StorageContext& context) {
    platform::MutexLock lock(context.databases.reopenMutex);
    return reopenMovedDatabasesLocked(context, context.databases);
}

Reopening reopenMovedDatabasesLocked(StorageContext& context, Databases& databases) {
    std::vector<Pending> due;
    for (const auto& file : kDatabaseFiles) {
        const auto database = (databases.*file.handle).load();
        auto& logFiles = databases.*file.logFiles;
        const Due reason = shared::reopenReason(context.fileSystem, context.paths.sharedFolder() / file.name,
                                                database.get(), logFiles);
        if (reason == Due::none) {
            // Its first read failed when it was made.
            if (logFiles == shared::DatabaseLogFiles{}) logFiles = shared::noteLogFiles(context.fileSystem, *database);
        } else if (reason != Due::absent || !databases.released) {
            due.push_back({&file, reason});
        }
    }
    // A file whose connection is in order has nothing in its way any more; one released on purpose
    // keeps what was told of it. One told unreadable is asked again.
    for (const auto& file : kDatabaseFiles) {
        const bool isDue = std::any_of(due.begin(), due.end(), [&](const Pending& p) { return p.file == &file; });
        const auto database = isDue ? nullptr : (databases.*file.handle).load();
        if (!database) continue;
        (databases.*file.failureTold).clear();
        if (file.readFailureTold && !(databases.*file.readFailureTold).empty()) {
            tellWhetherReadable(context, databases, file, *database);
        }
    }
    Reopening reopening;
    if (due.empty()) return reopening;

    const auto folder = context.paths.sharedFolder();
    // A folder that never was is the installation's to make.
    if (databases.openedOnce && !context.fileSystem.isDirectory(folder) &&
        context.fileSystem.createFolder(folder, kSharedFolderMode) == platform::CreateResult::created) {
        context.console << "The shared folder " << shared::shownPath(folder) << " was gone; it was made again."
                        << std::endl;
    }
    bool anyOpened = false;
    for (auto& pending : due) {
        auto outcome = reopen(context, databases, pending);
        auto& told = databases.*pending.file->failureTold;
        if (!outcome.opened) {
            // One that waits for a reader is not failing.
            if (outcome.failure.empty()) continue;
            auto failure = describeOpenFailure(context.fileSystem, folder, pending.file->name, outcome.failure).why;
            // Told once for as long as the reason stays, which a file in the way keeps every second.
            if (failure != told) {
                context.console << "Error opening " << pending.file->name
                                << (pending.due == Due::absent || pending.due == Due::writable ||
                                            pending.due == Due::openableAsUsual
                                        ? ": "
                                        : " again after it was removed or replaced: ")
                                << failure << ". Nothing is stored in it until it can be." << std::endl;
            }
            told = std::move(failure);
            continue;
        }
        told.clear();
        if ((pending.due == Due::writable && outcome.opened->openedReadOnly()) ||
            (pending.due == Due::openableAsUsual && outcome.opened->openedImmutable())) {
            // The file could not be written after all: the new reader is as the old one, told of
            // already, and the next look tries again.
            adoptConnection(databases, context.fileSystem, *pending.file, outcome.opened);
            continue;
        }
        anyOpened = true;
        const bool isNew = holdsNothing(*outcome.opened);
        // Already in its place when it replaced a connection held back until then.
        adoptConnection(databases, context.fileSystem, *pending.file, outcome.opened);
        if (isNew) {
            if (auto prepared = prepareNewFile(context, *pending.file, *outcome.opened); !prepared) {
                context.console << "Error making the tables of " << pending.file->name << ": "
                                << prepared.reason().message << "." << std::endl;
            }
        }
        const bool madeAgain = std::exchange(databases.*pending.file->setAside, false);
        if (pending.file->name == shared::kAppDatabaseFile) reopening.appReopened = true;
        context.console << pending.file->name << (madeAgain ? " was made again at " : openedLine(pending.due))
                        << shared::shownPath(folder / pending.file->name) << "." << std::endl;
        tellWhetherOpenedReadOnly(context, *pending.file, *outcome.opened);
        // Another file moved over it opens, whatever it holds.
        tellWhetherReadable(context, databases, *pending.file, *outcome.opened);
    }
    if (anyOpened) {
        // Whatever a file that was put back lacks, as at every start; no file loses anything by it.
        createTables(context);
        createUsageIndexes(databases);
    }
    return reopening;
}

void keepDatabasesAtTheirPaths(StorageContext& context) {
    // A failed save says so itself, and the document stays in memory for the next one.
    if (reopenMovedDatabases(context).appReopened) (void)saveSettings(context);
}

void tendDatabases(StorageContext& context) {
    // A save opens again what is due itself, a statistics file moved aside now among them. A row
    // read plain shows the passwords to every account until a save scrambles it.
    if (lookAtChangedFiles(context) || context.currentSettings.saveFailedSinceStored() ||
        context.currentSettings.plainRowHeld()) {
        (void)saveSettings(context);
    } else {
        keepDatabasesAtTheirPaths(context);
    }
    checkpointDatabases(context.databases);
}

void storeAndCloseDatabases(StorageContext& context) {
    if (context.currentSettings.saveFailedSinceStored() && !saveSettings(context)) {
        context.console << "Your settings could not be saved before the agent ended; the changes since the failed "
                           "save are lost."
                        << std::endl;
    }
    releaseDatabases(context.databases, context.fileSystem);
}

}  // namespace stillmoor::storage
