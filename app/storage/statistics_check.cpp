#include "app/storage/statistics_check.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/storage/settings_store.h"
#include "platform/read_limits.h"
#include "shared/database_reopening.h"

namespace stillmoor::storage {
namespace {

using shared::CheckVerdict;

// How long a check that the system failed waits before it runs again.
constexpr double kAfterAFailureSeconds = 60;

StatisticsChecks* checksOf(Databases& databases, const DatabaseFile& file) {
    if (file.name == shared::kHelperDatabaseFile) return &databases.helperChecks;
    if (file.name == shared::kBrowserDatabaseFile) return &databases.browserChecks;
    return nullptr;
}

std::optional<platform::FileIdentity>& settledLog(Databases& databases, const DatabaseFile& file)
    REQUIRES(databases.reopenMutex) {
    return file.name == shared::kHelperDatabaseFile ? databases.helperSettledLog : databases.browserSettledLog;
}

std::string& damageTold(Databases& databases, const DatabaseFile& file) REQUIRES(databases.reopenMutex) {
    return file.name == shared::kHelperDatabaseFile ? databases.helperDamageTold : databases.browserDamageTold;
}

// How a check came out: done, due again at the next call, or failed by the system (`why`).
struct Checked {
    enum class Outcome { done, later, failed } outcome = Outcome::done;
    std::string why;
};

const Checked kDone{};
const Checked kLater{Checked::Outcome::later, {}};

// An answer that tells nothing of the file.
Checked unknown(const shared::CheckAnswer& answer) {
    if (answer.heldUp) return kLater;
    return {Checked::Outcome::failed, answer.words};
}

// The failure of a statement of a check: damage it met, or nothing of the file.
Checked failedStatement(const shared::SqlError& error, std::optional<std::string>& damage) {
    if (error.damaged() || error.notADatabase()) {
        damage = error.message;
        return kDone;
    }
    if (error.heldUp()) return kLater;
    return {Checked::Outcome::failed, error.message};
}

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
        if (answer.verdict == CheckVerdict::unknown) return unknown(answer);
        const auto rebuilt = checker.transaction([&](shared::Database::Transaction& step) {
            return step.run("REINDEX \"" + std::string(table.name) + "\"").status();
        });
        if (!rebuilt) return failedStatement(rebuilt.reason(), damage);
        const auto again = shared::checkTable(checker, table.name);
        if (again.verdict == CheckVerdict::notWhole) {
            damage = again.words;
            return kDone;
        }
        if (again.verdict == CheckVerdict::unknown) return unknown(again);
        context.console << file.name << " had an index out of step with the rows of its table " << table.name << " ("
                        << answer.words << "); the table's indexes were rebuilt." << std::endl;
    }
    return kDone;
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
            return kLater;
        }
        checked = connection;
        path = connection->file();
    }
    std::optional<std::string> damage;
    {
        auto opened = shared::Database::open(path, shared::Database::Access::readWrite);
        // Tells nothing of the file: told once and put off, as a check the system fails.
        if (!opened) return {Checked::Outcome::failed, opened.reason()};
        const auto checker = std::move(opened).value();
        // Should it be the file's last connection, its close copies nothing of the log into the file:
        // that is the agent's own connection's, which knows whether the log is the file's.
        if (!checker->closeWithoutCopyingLog()) return kDone;
        checker->setLongestValue(static_cast<std::int64_t>(platform::read_limits::kStatisticsRow));
        // The check runs no constraint another program stored.
        (void)checker->run("PRAGMA ignore_check_constraints = ON");
        // Opened at the path: the agent's file only while its connection still has that one open.
        if (const auto connection = checked.lock(); !connection || connection->fileMoved()) return kLater;
        const shared::CheckStopper::Running running(context.databases.checkStopper, checker);
        if (!running.admitted()) return kLater;
        if (auto tables = checkTables(context, file, *checker, damage); tables.outcome != Checked::Outcome::done) {
            return tables;
        }
    }
    // The checker is closed before the file is moved.
    if (damage) setAsideDamaged(context, file, checked, *damage);
    return kDone;
}

// The look at the log beside `file`, left unopened for it (awaitsLookAtItsLog).
Checked lookAtItsLog(StorageContext& context, const DatabaseFile& file, StatisticsChecks& checks) {
    auto& databases = context.databases;
    const auto path = context.paths.sharedFolder() / file.name;
    {
        platform::MutexLock lock(databases.reopenMutex);
        // Opened meanwhile, with the log it noted: nothing is left to look at.
        if ((databases.*file.handle).load()) {
            checks.logDue = false;
            return kDone;
        }
        // Let go of on purpose (asleep): looked at once it is opened again.
        if (databases.released) return kLater;
    }
    const auto look =
        shared::lookAtLog(context.fileSystem, path, context.clock.now(), context.console, databases.checkStopper);
    if (look.answer.verdict == CheckVerdict::unknown) return unknown(look.answer);
    platform::MutexLock lock(databases.reopenMutex);
    // The log the file reads whole with, or none where it was set aside: the file opens at the
    // next reopening. Either can leave every page in order and an index out of step with its rows
    // (another copy's log, or a kill beside one), which only a look at each table finds.
    settledLog(databases, file) = look.settled;
    checks.logDue = false;
    checks.tablesDue = true;
    return kDone;
}

// Whether a check the system failed waits still; a clock set back waits no longer.
bool putOffNow(Date now, const StatisticsChecks& checks) {
    if (!checks.failedAt) return false;
    const double since = now.secondsSince(*checks.failedAt);
    return since >= 0 && since < kAfterAFailureSeconds;
}

// Says once, for as long as the reason stays, that a check of `file` failed, and puts it off.
void putOff(StorageContext& context, const DatabaseFile& file, StatisticsChecks& checks, const Checked& checked,
            bool ofTheLog) {
    checks.failedAt = context.clock.now();
    if (checked.why == checks.failureTold) return;
    checks.failureTold = checked.why;
    context.console << file.name
                    << (ofTheLog ? " could not be read with the write-ahead log beside it ("
                                 : " could not be checked (")
                    << checked.why
                    << (ofTheLog ? "); it stays unopened, its statistics kept, and is read again in a minute."
                                 : "); it is kept as it is, and checked again in a minute.")
                    << std::endl;
}

}  // namespace

void checkStatisticsLater(Databases& databases, const DatabaseFile& file) {
    if (auto* checks = checksOf(databases, file)) checks->tablesDue = true;
}

void watchForIndexesOutOfStep(Databases& databases, const DatabaseFile& file, shared::Database& connection) {
    auto* checks = checksOf(databases, file);
    if (!checks) return;
    connection.setFailureObserver([checks](const shared::SqlError& error) {
        if (error.indexOutOfStep()) checks->tablesDue = true;
    });
}

bool awaitsLookAtItsLog(StorageContext& context, Databases& databases, const DatabaseFile& file) {
    auto* checks = checksOf(databases, file);
    if (!checks) return false;
    const auto path = context.paths.sharedFolder() / file.name;
    auto& settled = settledLog(databases, file);
    const auto log = shared::logWithPages(context.fileSystem, path);
    // The log the agent's own connection noted (opened again at a wake, say) needs no look.
    const bool awaits = log && log != settled && log != (databases.*file.logFiles).log;
    // Taken by this open, or to be looked at anew.
    settled.reset();
    if (awaits && !checks->logDue.exchange(true)) {
        context.console << file.name << " is opened once it has been read with the write-ahead log beside it, "
                        << "which no connection noted; that read runs in the background, and its statistics "
                        << "wait until then." << std::endl;
    }
    return awaits;
}

void checkStatisticsFiles(StorageContext& context) {
    for (const auto& file : kDatabaseFiles) {
        auto* checks = checksOf(context.databases, file);
        if (!checks || putOffNow(context.clock.now(), *checks)) continue;
        checks->failedAt.reset();
        if (checks->logDue) {
            const auto checked = lookAtItsLog(context, file, *checks);
            if (checked.outcome == Checked::Outcome::failed) putOff(context, file, *checks, checked, true);
            if (checked.outcome != Checked::Outcome::done) continue;
            checks->failureTold.clear();
        }
        if (!checks->tablesDue.exchange(false)) continue;
        const auto checked = checkFile(context, file);
        if (checked.outcome == Checked::Outcome::done) {
            checks->failureTold.clear();
            continue;
        }
        checks->tablesDue = true;
        if (checked.outcome == Checked::Outcome::failed) putOff(context, file, *checks, checked, false);
    }
}

void stopStatisticsChecks(Databases& databases) { databases.checkStopper.stop(); }

bool tablesCheckDue(Databases& databases, const DatabaseFile& file) {
    const auto* checks = checksOf(databases, file);
    return checks && checks->tablesDue;
}

}  // namespace stillmoor::storage
