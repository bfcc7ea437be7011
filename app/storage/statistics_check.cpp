#include "app/storage/statistics_check.h"

#include <memory>
#include <optional>
#include <string>

#include "app/storage/settings_store.h"
#include "platform/read_limits.h"
#include "shared/database_reopening.h"

namespace stillmoor::storage {
namespace {

using shared::CheckVerdict;

std::atomic<bool>* checkDue(Databases& databases, const DatabaseFile& file) {
    if (file.name == shared::kHelperDatabaseFile) return &databases.helperCheckDue;
    if (file.name == shared::kBrowserDatabaseFile) return &databases.browserCheckDue;
    return nullptr;
}

std::string& damageTold(Databases& databases, const DatabaseFile& file) REQUIRES(databases.reopenMutex) {
    return file.name == shared::kHelperDatabaseFile ? databases.helperDamageTold : databases.browserDamageTold;
}

enum class Checked { done, later };

// Moves the file of `checked` aside as damaged, `words` telling why, while it is still the one at
// the path that the agent holds.
void setAsideDamaged(StorageContext& context, const DatabaseFile& file, const std::weak_ptr<shared::Database>& checked,
                     const std::string& words) {
    auto& databases = context.databases;
    platform::MutexLock lock(databases.reopenMutex);
    const auto connection = (databases.*file.handle).load();
    if (databases.released || !connection || connection != checked.lock() || connection->fileMoved()) return;
    const std::string what = "is damaged (" + words + ")";
    const auto moved = setAsideFile(context, databases, file, std::string(file.name) + std::string(kDamagedMark),
                                    what + "; it was moved aside to ", ", and a new one is made in its place.");
    auto& told = damageTold(databases, file);
    if (moved) {
        told.clear();
        return;
    }
    // Each statement that meets the damage asks again: told once for as long as the reason stays.
    if (moved.reason() == told) return;
    told = moved.reason();
    context.console << file.name << " " << what << "; it could not be moved aside: " << told << "." << std::endl;
}

// Reads each table of `file` whole through `checker`, and rebuilds the indexes of one that does not.
Checked checkTables(StorageContext& context, const DatabaseFile& file, shared::Database& checker,
                    std::optional<std::string>& damage) {
    for (const auto& table : file.tables()) {
        const auto answer = shared::checkTable(checker, table.name);
        if (answer.verdict == CheckVerdict::whole) continue;
        if (answer.verdict != CheckVerdict::notWhole) return Checked::later;
        const auto rebuilt = checker.transaction([&](shared::Database::Transaction& step) {
            return step.run("REINDEX \"" + std::string(table.name) + "\"").status();
        });
        if (!rebuilt) {
            if (rebuilt.reason().heldUp()) return Checked::later;
            damage = rebuilt.reason().message;
            return Checked::done;
        }
        const auto again = shared::checkTable(checker, table.name);
        if (again.verdict == CheckVerdict::notWhole) {
            damage = again.words;
            return Checked::done;
        }
        if (again.verdict != CheckVerdict::whole) return Checked::later;
        context.console << file.name << " had an index out of step with the rows of its table " << table.name << " ("
                        << answer.words << "); the table's indexes were rebuilt." << std::endl;
    }
    return Checked::done;
}

Checked checkFile(StorageContext& context, const DatabaseFile& file) {
    const auto& handle = context.databases.*file.handle;
    std::weak_ptr<shared::Database> checked;
    std::filesystem::path path;
    {
        // Not held through the check: a reopening waits for no holder of the connection but its
        // readers.
        const auto connection = handle.load();
        // Nothing can be mended through it until the file at the path is open for writing: let
        // go of (asleep), not opened yet, or opened for reading only.
        if (!connection || handle.awaitsReplacement() || connection->fileMoved() || connection->openedReadOnly() ||
            connection->openedImmutable()) {
            return Checked::later;
        }
        checked = connection;
        path = connection->file();
    }
    std::optional<std::string> damage;
    {
        auto opened = shared::Database::open(path, shared::Database::Access::readWrite);
        if (!opened) return Checked::later;
        auto& checker = *opened.value();
        // Should it be the file's last connection, its close copies nothing of the log into the file:
        // that is the agent's own connection's, which knows whether the log is the file's.
        if (!checker.closeWithoutCopyingLog()) return Checked::done;
        checker.setLongestValue(static_cast<std::int64_t>(platform::read_limits::kStatisticsRow));
        // The check runs no constraint another program stored.
        (void)checker.run("PRAGMA ignore_check_constraints = ON");
        // Opened at the path: the agent's file only while its connection still has that one open.
        if (const auto connection = checked.lock(); !connection || connection->fileMoved()) return Checked::later;
        if (checkTables(context, file, checker, damage) == Checked::later) return Checked::later;
    }
    // The checker is closed before the file is moved.
    if (damage) setAsideDamaged(context, file, checked, *damage);
    return Checked::done;
}

}  // namespace

void checkStatisticsLater(Databases& databases, const DatabaseFile& file) {
    if (auto* due = checkDue(databases, file)) *due = true;
}

void watchForIndexesOutOfStep(Databases& databases, const DatabaseFile& file, shared::Database& connection) {
    auto* due = checkDue(databases, file);
    if (!due) return;
    connection.setFailureObserver([due](const shared::SqlError& error) {
        if (error.indexOutOfStep()) *due = true;
    });
}

void checkStatisticsFiles(StorageContext& context) {
    for (const auto& file : kDatabaseFiles) {
        auto* due = checkDue(context.databases, file);
        if (!due || !due->exchange(false)) continue;
        if (checkFile(context, file) == Checked::later) *due = true;
    }
}

}  // namespace stillmoor::storage
