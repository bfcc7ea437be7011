#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/date.h"
#include "platform/file_system.h"
#include "shared/check_stopper.h"
#include "shared/database.h"
#include "shared/database_log_files.h"

namespace stillmoor::shared {

// Why a connection to one of the shared files is due to be opened again at its path. The agent and
// the relays ask the same question of each of their connections, and open again what is due each
// in its own way (the agent makes a file that is missing, a relay waits for one).
enum class ReopenReason {
    none,    // in order
    absent,  // no connection: its open failed, or there was nothing to open
    moved,   // its file is no longer the one at its path: unlinked, renamed, or replaced
    // Opened for reading only as its file could not be written, and a regular file at the path can
    // be written now.
    writable,
    // Opened as on read-only media (Database::openedImmutable), and a regular file at the path can
    // be opened as usual now (openingFor): its folder takes new files again, or a log stands beside it.
    openableAsUsual,
    logFiles,  // its write-ahead log or shared memory is no longer the one beside the file
};

// How `file` is to be opened. As on read-only media (Database::Opening::immutable) where no shared
// memory file and no write-ahead log stands beside it and its folder takes no new file (a read-only
// mount or file system, an immutable folder): SQLite cannot read a file in write-ahead-log mode
// without a shared memory file it can make, and nobody can write the file meanwhile. As usual
// otherwise: a log beside it may hold newer pages, which an open as on read-only media passes over.
Database::Opening openingFor(const platform::FileSystem& fileSystem, const std::filesystem::path& file);

// Copies of a file's log files set aside (shared::setAside) are named after the log file, then one
// of these, the local date and time and a number
// ("data-app.db-wal.replaced-file-2026-03-01-130000.1"): those of a file that another file replaced
// at its path,
inline constexpr std::string_view kReplacedFileLogCopy = ".replaced-file-";
// and those with which the file at the path does not read whole.
inline constexpr std::string_view kMismatchedLogCopy = ".mismatched-";

// How a check of a file came out.
enum class CheckVerdict {
    whole,
    // Damaged: SQLite found it so (a page or an index that is corrupt, something that is no database
    // at all), or the check answered otherwise than "ok".
    notWhole,
    // The check failed otherwise (a lock held elsewhere, an interrupt, a full disk, an I/O error,
    // memory, a value longer than the connection reads, a file it could not open): that tells
    // nothing of what the file holds, and the file is kept as it is.
    unknown,
};
struct CheckAnswer {
    CheckVerdict verdict;
    std::string words;  // SQLite's, in one line, for the console; empty when whole
    // For unknown: held up by a lock held elsewhere or by an interrupt, which passes of itself, rather
    // than failed by the system, which may last.
    bool heldUp = false;
    // For unknown: SQLite could not open a file of the connection (its write-ahead log or shared
    // memory, such as something else in its place), which the open meets and tells.
    bool logNotOpened = false;
};

// The table `table` of `connection`'s file read whole, each of its indexes against its rows
// (SQLite's integrity check of that table alone), as far as the first finding: the time it takes
// is that table's, whatever else the file holds, and the memory that of one finding. A file
// without such a table has nothing to find. For fixed names of the programs' own tables only.
CheckAnswer checkTable(Database& connection, std::string_view table);

// The write-ahead log beside `file` where a regular file there holds pages, which a connection
// opening the file takes for its own; absent otherwise (anything else in its place the open meets
// and tells).
std::optional<platform::FileIdentity> logWithPages(const platform::FileSystem& fileSystem,
                                                   const std::filesystem::path& file);

// The words with which a file's open waits for the agent's look at the log beside it (openDatabase).
inline constexpr std::string_view kLogAwaitsTheAgentsLook =
    "the write-ahead log beside it, which no connection holds, waits for the agent's look";

// How an open that can write takes a statistics file beside a write-ahead log that may hold pages.
enum class StatisticsLog {
    // A relay's: one that no connection holds open (logAwaitsLook) keeps the file shut until the
    // agent's look has settled it; one that a connection holds was noted at that connection's open.
    awaitsTheAgentsLook,
    // The agent's: its own look settled the log beside the file (lookAtLog) before the open.
    settled,
};

// Opens `file` as openingFor tells (Database::open), reading and writing no value or row longer
// than its kind holds (platform::read_limits): the settings row of "data-app.db", a statistics row
// of the others. A longer one, which only another program can have put there, fails the statement
// that meets it, having taken no more memory than the limit. A connection that can write copies
// what the log beside the file holds into the file, at its first checkpoint; a log that holds pages
// and that no connection of this program noted (at start, after a kill: another file may have been
// moved over the one it was made for) must therefore be looked at first, through a connection of
// its own that can copy nothing. Of "data-app.db" that look is made now, by its table "settings"
// alone, each index against its rows (checkTable): where the file does not read whole with the log,
// the log files are set aside (kMismatchedLogCopy, stamped with `now`), `console` says where, and
// the file is opened alone. A look held up by a lock fails the open, to be tried again; one that
// fails otherwise tells nothing of the log, which is kept and taken as SQLite takes it (said on the
// console, but for a log file that cannot be opened, which the open meets and tells). The open
// fails, to be tried again, too while the log files cannot be set aside. A statistics file is read
// whole with its log, which takes as long as its size does, on a queue of the agent's own
// (lookAtLog): `statistics` tells how a log is taken here, and a file that waits for the look fails
// the open with kLogAwaitsTheAgentsLook, to be tried again.
Result<std::shared_ptr<Database>> openDatabase(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                               Database::Access access, Date now, std::ostream& console,
                                               StatisticsLog statistics = StatisticsLog::awaitsTheAgentsLook);

// Whether the write-ahead log beside `file` keeps a relay from opening the file: it may hold pages,
// and no connection holds it open (left by a kill, or another file's: SQLite would build the log's
// index anew from it and take its pages for the file's own), so that the agent's look has to
// settle it first. Every connection that has the log's index (its shared memory) open keeps a lock
// on one byte of it, SQLite's own sign that the index is in use. Asking opens and closes the
// shared memory file: only for a file this process holds no connection to.
bool logAwaitsLook(const platform::FileSystem& fileSystem, const std::filesystem::path& file);

// What a look at the write-ahead log beside a statistics file came to (lookAtLog).
struct LogLook {
    // Of the file read with the log; whole also where there was no log that may hold pages, and
    // where SQLite could not open a log file (which the open meets and tells).
    CheckAnswer answer;
    // Whole: the log looked at, with which the file is then opened; absent where none was there.
    std::optional<platform::FileIdentity> settled;
};

// The statistics `file` read whole with the write-ahead log beside it, page by page (SQLite's quick
// check), before it is opened (openDatabase, StatisticsLog::settled), through a connection of its
// own that copies nothing into the file. While no other connection holds the file, that
// connection holds it alone, and no index of the log is shared: no relay takes the log for one in
// use, nor reads or writes it meanwhile. Where another holds it, the log's index is shared with it,
// as SQLite shares it. Where the file does not read whole with the log, the log files are set aside
// (kMismatchedLogCopy, stamped with `now`) and `console` says where; should they not go, the
// answer is unknown, saying why. `stopper` may end the look from another thread (unknown, held up).
LogLook lookAtLog(platform::FileSystem& fileSystem, const std::filesystem::path& file, Date now, std::ostream& console,
                  CheckStopper& stopper);

// Why `connection` (null when absent) to `file`, with the log files it noted (`inUse`), is due to be
// opened again: the first reason in the order above.
ReopenReason reopenReason(const platform::FileSystem& fileSystem, const std::filesystem::path& file,
                          Database* connection, const DatabaseLogFiles& inUse);

// What is done for `reason` as soon as it is seen, whoever else still holds the old connection:
// where another file is at the path (moved), the log files the old connection noted (`inUse`) that
// still stand beside it are the old file's, and are set aside at once (kReplacedFileLogCopy, stamped
// with `now`), so that nobody opens the new file beside them while the old connection waits for its
// readers; never those of the same file (logFiles). False while one of them cannot be set aside: the
// file must not be opened yet.
[[nodiscard]] bool setOldLogFilesAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                       ReopenReason reason, const DatabaseLogFiles& inUse, Date now);

// How the log a connection noted stands once its file or its log files are no longer those at the
// path (settleNotedLog).
enum class NotedLog {
    // Its file's, or replaced otherwise than by this program: copied into its file as ever.
    itsFiles,
    // One this program set aside as not its file's (kReplacedFileLogCopy, kMismatchedLogCopy):
    // nothing of it reaches any file, and the connection's close copies nothing of it either.
    setAside,
    // Set aside so, but SQLite would not keep the connection's close from copying it: the
    // connection must not be let go of.
    setAsideStillCopied,
};

// How the log `connection` noted (`inUse`) stands, told by its identity among the copies this
// program set aside beside the connection's file. Where it is one of them, the connection is made to
// copy nothing of it at its close (Database::closeWithoutCopyingLog): SQLite's close copies the log
// of a file's last connection into that file, whichever file the log was made for.
NotedLog settleNotedLog(const platform::FileSystem& fileSystem, Database& connection, const DatabaseLogFiles& inUse);

// What is done, for `reason`, before a connection is opened at `file` in the place of `old` (null
// when there is none), whose log files were `inUse`: the same for the agent and the relays, which
// then open the file each in its own way. False while it must not be opened yet: a later look asks
// again, and `old` serves meanwhile.
// - absent, or moved where no file is at the path: the log files still beside the path are the old
//   file's (the file alone went), and a new file would take their pages for its own: they go, and
//   the file waits while one cannot be removed.
// - moved, with another file at the path, and logFiles: clearOldLogFiles.
// - writable, openableAsUsual: nothing more than for every reason, where `old` was opened for
//   reading only: its log files get the file's mode again (restoreLogFileModes).
[[nodiscard]] bool readyToOpenAgain(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                    ReopenReason reason, Database* old, const DatabaseLogFiles& inUse);

// Before a new connection takes the place of `old` (its file moved, or its log files replaced):
// the write-ahead log and shared memory `old` noted (`inUse`) that still stand beside the path are
// the old file's (those of a file replaced are set aside first: setOldLogFilesAside), and a
// connection opened there would take the pages in that log for those of the file at the path. A log
// this program set aside as not its file's is copied into no file (settleNotedLog); waits while
// the connection's close cannot be kept from copying it. Any other log a connection that can write
// copies into its file first, without waiting for anyone (checkpointLog), and waits while a reader
// holds part of it back; one that cannot (a relay's reader, or a file that is no database) waits
// while the log at the path is still the one it noted and holds pages, which a writer copies. Then
// the old log files still at the paths are removed, each only while it is the one noted. False
// while the new connection must not be opened yet (one of them cannot be removed too, such as in a
// folder made immutable): a later look asks again, and `old` serves meanwhile.
[[nodiscard]] bool clearOldLogFiles(platform::FileSystem& fileSystem, Database& old, const DatabaseLogFiles& inUse);

}  // namespace stillmoor::shared
