#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "app/storage/current_settings.h"
#include "app/storage/database_handle.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "shared/check_stopper.h"
#include "shared/database.h"
#include "shared/database_log_files.h"
#include "shared/stored_settings_value.h"

namespace stillmoor::storage {

// The checks of one statistics file, which run on a queue of their own as they take as long as the
// file's size does (checkStatisticsFiles).
struct StatisticsChecks {
    // Its write-ahead log is to be read with it before it is opened: the log may hold pages, and no
    // connection holds it or any look settled it.
    std::atomic<bool> logDue{false};
    // Its tables are to be read whole, each index against its rows: opened beside a log that no
    // connection of the agent noted, or an index out of step met.
    std::atomic<bool> tablesDue{false};

    // Check queue only. When a check was last failed by the system (a full disk, an I/O error),
    // which puts it off for a while; why, as the console last told it.
    std::optional<Date> failedAt;
    std::string failureTold;
};

// The agent's three connections; a null handle is an absent connection. Each handle is read and
// replaced in one step, and a connection closes once nobody holds it any more.
struct Databases {
    DatabaseHandle app;      // "data-app.db": the settings row
    DatabaseHandle helper;   // "data-helper.db": application statistics
    DatabaseHandle browser;  // "data-browser.db": website statistics

    // Files found gone are opened again one at a time (reopenMovedDatabases). For each file, why it
    // could not be opened as the console last told it, empty while it opens: a file that stays in
    // the way is told of once, and again only when the reason changes.
    platform::Mutex reopenMutex;
    std::string appFailureTold GUARDED_BY(reopenMutex);
    std::string helperFailureTold GUARDED_BY(reopenMutex);
    std::string browserFailureTold GUARDED_BY(reopenMutex);
    // The same for a statistics file that opens but cannot be read (another file moved over it),
    // as the console last told it, empty while it can be read.
    std::string helperReadFailureTold GUARDED_BY(reopenMutex);
    std::string browserReadFailureTold GUARDED_BY(reopenMutex);
    // The log files each connection opened, to tell when they are removed under it.
    shared::DatabaseLogFiles appLogFiles GUARDED_BY(reopenMutex);
    shared::DatabaseLogFiles helperLogFiles GUARDED_BY(reopenMutex);
    shared::DatabaseLogFiles browserLogFiles GUARDED_BY(reopenMutex);
    // Let go of on purpose (sleep, a locked screen) until the next createAndOpenDatabases: absent
    // handles are not opened by the writers meanwhile.
    bool released GUARDED_BY(reopenMutex) = false;
    // "data-app.db" was moved aside as one that can never take a save (no database, damaged, its
    // table not the agent's), or a statistics file as one whose tables are not the programs': the
    // file opened at its path next is told as made again.
    bool appSetAside GUARDED_BY(reopenMutex) = false;
    bool helperSetAside GUARDED_BY(reopenMutex) = false;
    bool browserSetAside GUARDED_BY(reopenMutex) = false;
    // For each connection, SQLite's count of the changes others committed to its file as last looked
    // at (shared::Database::dataVersion); none before the first look at a connection.
    std::optional<std::int64_t> appDataVersion GUARDED_BY(reopenMutex);
    std::optional<std::int64_t> helperDataVersion GUARDED_BY(reopenMutex);
    std::optional<std::int64_t> browserDataVersion GUARDED_BY(reopenMutex);
    // The settings row as the agent last wrote or read it: through which connection, and that
    // connection's count of others' commits just before. While both stay the row holds what it
    // held, as only the agent writes it, and through that connection alone.
    std::weak_ptr<shared::Database> appRowConnection GUARDED_BY(reopenMutex);
    std::optional<std::int64_t> appRowDataVersion GUARDED_BY(reopenMutex);
    // The checks of each statistics file (checkStatisticsFiles), and what ends them when the agent
    // does.
    StatisticsChecks helperChecks;
    StatisticsChecks browserChecks;
    shared::CheckStopper checkStopper;
    // The write-ahead log beside a statistics file that a look settled (shared::lookAtLog), with
    // which the file is opened next; absent when none awaits its open.
    std::optional<platform::FileIdentity> helperSettledLog GUARDED_BY(reopenMutex);
    std::optional<platform::FileIdentity> browserSettledLog GUARDED_BY(reopenMutex);
    // Why a damaged statistics file could not be moved aside, as the console last told it.
    std::string helperDamageTold GUARDED_BY(reopenMutex);
    std::string browserDamageTold GUARDED_BY(reopenMutex);
    // The names of what a cut move of the settings file left (clearCutSettingsFileMove) whose removal
    // was refused and told.
    std::set<std::string> cutMoveRefusalsTold GUARDED_BY(reopenMutex);
    // Whether any file has been open: only then is a missing shared folder made again.
    bool openedOnce GUARDED_BY(reopenMutex) = false;
    // Set by start-up while a step that the settings row depends on is undone (StepOutcome): until
    // it is done, no load reads the row, so that none resets it on top of what that step has still
    // to store there (a legacy import).
    std::atomic<bool> settingsStepsUndone{false};
};

// What the storage steps work with; the agent's process-wide state owns the pieces.
struct StorageContext {
    const platform::Paths& paths;
    platform::FileSystem& fileSystem;
    Databases& databases;
    CurrentSettings& currentSettings;
    platform::Alerts& alerts;
    std::ostream& console;
    const platform::Clock& clock;
    int storedSettingsShift = shared::kStoredSettingsShift;
};

}  // namespace stillmoor::storage
