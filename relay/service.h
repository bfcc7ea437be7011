#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "relay/browser_stats.h"
#include "relay/connection_usage.h"
#include "relay/extension_commands.h"
#include "relay/framing.h"
#include "relay/record_sizes.h"
#include "shared/database.h"
#include "shared/database_log_files.h"
#include "shared/database_reopening.h"
#include "shared/settings.h"

// The relay's one long-lived object: the stored settings it last read, its connections, the
// browsing it has counted and the reply it last sent. Everything here runs on the main thread.
namespace stillmoor::relay {

class UsageSource;

// At most this many started application processes run at once (each may wait seconds for the
// agent); a launch asked for meanwhile waits its turn, and beyond this many waiting it is dropped.
inline constexpr std::size_t kMostRunningLaunches = 4;
inline constexpr std::size_t kMostWaitingLaunches = 32;

struct ServiceEnvironment {
    const platform::Clock& clock;
    const platform::Paths& paths;
    platform::FileSystem& fileSystem;
    platform::Processes& processes;
    ByteSink& output;
    // The relay's standard error, which the browser keeps in its log: what the extension is never
    // told.
    std::ostream& errors;
    // Ends the process with this status; in the shipped program it does not return.
    std::function<void(int status)> exitProcess;
};

class Service {
public:
    explicit Service(ServiceEnvironment environment);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Opens "data-browser.db", then "data-helper.db" and "data-app.db" read-only, each on its own,
    // as on read-only media where its folder takes no log file (shared::openingFor), until it
    // does. Only a regular file is opened: a file that is missing (a relay makes none), or a link, a
    // folder or a named pipe in its place, leaves its connection absent, and the tick looks for it
    // every second. Without "data-app.db" the relay sends the reply for no settings; without a
    // statistics file it counts none of that file's use.
    void openDatabases();
    // Replaces the settings with the stored document, or keeps them when it cannot be read; notes
    // the settings log's date, so that the ticks look for changes from now on.
    void loadServiceSettings();
    // Connects again to each file that was removed or replaced since it was opened, or whose log
    // files were, to each not open, and to "data-browser.db" where SQLite opened it for reading
    // only and it can be written now, once there is a regular file at its path; until then a
    // connection to a file that went stays, with the last that could be read. The old log files
    // of one replaced by another file are set aside at once (shared::setOldLogFilesAside), and it
    // stays until it has copied its log into the old file (shared::readyToOpenAgain). True when
    // any connection changed.
    bool reopenMovedDatabases();
    // Every reply from now on tells the extension that private windows are disabled by policy.
    void setPrivateModeDisabled();
    void buildBrowserString();
    void sendBrowserString();
    // Once a second: starts launches that waited their turn, opens the files not open that can be
    // now (and "data-browser.db" for writing where it was opened for reading only and can be
    // written now, and as usual each opened as on read-only media whose folder takes files
    // again), writes the counted browsing on a new minute, and rebuilds and sends the reply when a
    // file was opened, on a new minute (past its second 2), when the settings log's date changed,
    // or at a second the last build asked for. A rebuild takes the settings held: the stored
    // document is read again only when it may differ from them (storedSettingsChanged).
    void refreshTick();
    // One message of the extension. A report of browsing is not counted while what waits to be
    // written takes shared::kMostUnwrittenBrowsing; the first one dropped after a write is told.
    void handleMessage(std::string_view message);
    // Writes the counted browsing; while "data-browser.db" is removed and not yet made again, the
    // counts wait in memory, under the minute of this write.
    void flushBrowserStats();
    // The input has ended: starts the launches still waiting their turn, says how many were
    // dropped, writes what was counted, stops running statements and exits with 0.
    void shutdownHost();

    const std::optional<shared::Settings>& settings() const { return settings_; }
    const std::string& ignoreIncognito() const { return ignoreIncognito_; }
    const std::string& browserString() const { return browserString_; }
    const std::vector<std::int64_t>& magicSeconds() const { return magicSeconds_; }
    const BrowserCounters& counters() const { return counters_; }
    // How many times the settings row was read since the start.
    std::size_t settingsReads() const { return settingsReads_; }
    const KeptBrowserMinutes& keptCounters() const { return keptCounters_; }

private:
    // One of the three files, with its connection and the log files that connection opened.
    struct HeldFile {
        std::string_view name;
        shared::Database::Access access;
        std::shared_ptr<shared::Database>* database;
        shared::DatabaseLogFiles* logFiles;
    };
    // In the order they are opened.
    std::array<HeldFile, 3> heldFiles();

    std::filesystem::path databaseFile(std::string_view name) const;
    // Whether a regular file is at the path of `name`, told without following a link.
    bool fileAt(std::string_view name) const;
    // Opens each of `due` again at its path, the old connections let go of first; true when any
    // connection changed.
    bool openAgain(const std::vector<const HeldFile*>& due);
    // Why the connection of `file` is due to be opened again, asked as the agent asks it.
    shared::ReopenReason reopenReason(const HeldFile& file) const;
    // Whether `file`, due for `reason`, can be opened again now that a regular file is at its path,
    // readied for it as the agent readies its files (shared::readyToOpenAgain).
    bool readyToOpenAgain(const HeldFile& file, shared::ReopenReason reason);
    // Opens each file not open that is at its path now, and each opened for reading only against
    // its access that can be written now; true when any was opened.
    bool openAbsentDatabases();
    Date settingsWriteDate() const;
    // Reads the settings row through the connection there is; a document that decodes replaces
    // the settings held. Notes the connection and its count of others' commits when the row could
    // be read, whatever it holds; a read that failed is tried again at the next rebuild.
    void readStoredSettings();
    // Whether the row may hold other than what was read last: "data-app.db" is open through
    // another connection since (opened again, replaced), others committed to it since, the last
    // read failed, or the file is open as on read-only media, which tells of no commit.
    bool storedSettingsChanged();
    void launchApplication(const std::vector<std::string>& arguments);
    // Starts waiting launches, in order, while fewer than `mostRunning` run.
    void startWaitingLaunches(std::size_t mostRunning = kMostRunningLaunches);
    // Says how many launches were dropped since the first was, if any was.
    void tellDroppedLaunches();

    ServiceEnvironment environment_;
    std::optional<shared::Settings> settings_;
    // What the records of the settings held take in the reply.
    RecordSizes recordSizes_;
    // The connection the row was last read through, and its count of others' commits just before;
    // none while it is due to be read.
    std::weak_ptr<shared::Database> settingsConnection_;
    std::optional<std::int64_t> settingsDataVersion_;
    std::size_t settingsReads_ = 0;
    std::string ignoreIncognito_ = "false";
    std::string browserString_;
    BrowserCounters counters_;
    KeptBrowserMinutes keptCounters_;
    std::vector<std::int64_t> magicSeconds_;
    int lastBrowserStringUpdateMinute_ = 0;
    int lastStatsUpdateMinute_ = 0;
    // Noted as the settings are loaded, and at each rebuild.
    Date lastSettingsWriteTime_;
    std::shared_ptr<shared::Database> dbApp_;
    std::shared_ptr<shared::Database> dbHelper_;
    std::shared_ptr<shared::Database> dbBrowser_;
    // The log files each connection opened.
    shared::DatabaseLogFiles appLogFiles_;
    shared::DatabaseLogFiles helperLogFiles_;
    shared::DatabaseLogFiles browserLogFiles_;
    // Outlives every connection: what a replaced statistics file that cannot be read answers.
    UsageMemory usageMemory_;
    std::unique_ptr<UsageSource> usage_;
    std::deque<std::vector<std::string>> waitingLaunches_;
    // Dropped since the last launch that was kept.
    std::size_t droppedLaunches_ = 0;
    // What the minutes kept take (keptBytes), and whether a report was dropped since the last write.
    std::size_t keptBytes_ = 0;
    bool reportsDropped_ = false;
};

}  // namespace stillmoor::relay
