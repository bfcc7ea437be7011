#include "shared/database_reopening.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/read_limits.h"
#include "shared/control_characters.h"
#include "shared/database_file_names.h"
#include "shared/set_aside_copies.h"
#include "shared/stored_tables.h"

namespace stillmoor::shared {
namespace {

// The size of a write-ahead log's header: a log no larger holds no page.
constexpr std::uint64_t kLogHeaderBytes = 32;

// The kinds of copies of a log set aside as not the file's beside it.
constexpr std::array<std::string_view, 2> kLogCopyKinds{kReplacedFileLogCopy, kMismatchedLogCopy};

// Sets aside each of the log files of `file` that is still the one `noted`, the log first, as copies
// named after it and `kind`: a log is only read with the shared memory that indexes it. The path of
// the log's copy (empty where it was not there), or why one could not be set aside.
Result<std::filesystem::path> setLogFilesAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                               const DatabaseLogFiles& noted, std::string_view kind, Date now) {
    const auto beside = logFilesBeside(fileSystem, file);
    const std::array<std::pair<std::filesystem::path, bool>, 2> companions{{
        {logFilePath(file), beside.log && beside.log == noted.log},
        {sharedMemoryFilePath(file), beside.sharedMemory && beside.sharedMemory == noted.sharedMemory},
    }};
    std::filesystem::path logCopy;
    for (const auto& [path, due] : companions) {
        if (!due) continue;
        auto aside = setAside(fileSystem, path, path.filename().string() + std::string(kind), now);
        if (!aside) return failed(aside.reason());
        if (logCopy.empty()) logCopy = std::move(aside).value();
    }
    return logCopy;
}

// The longest value or row a file's kind holds.
std::int64_t longestValueOf(const std::filesystem::path& file) {
    const bool settings = file.filename() == kAppDatabaseFile;
    return static_cast<std::int64_t>(settings ? platform::read_limits::kSettingsRow
                                              : platform::read_limits::kStatisticsRow);
}

// The verdict of SQLite's integrity or quick check from its first row ("ok", or its first finding),
// or from its failure.
CheckAnswer checkAnswer(const SqlResult& answer) {
    if (!answer) {
        const auto& error = answer.reason();
        if (error.heldUp()) return {CheckVerdict::heldUp, error.message};
        if (error.fileCannotBeOpened()) return {CheckVerdict::logNotOpened, error.message};
        return {CheckVerdict::notWhole, error.message};
    }
    const auto first = answer.scalar();
    const auto* text = first ? std::get_if<std::string>(&*first) : nullptr;
    if (text && *text == "ok") return {CheckVerdict::whole, {}};
    return {CheckVerdict::notWhole, text ? shownInOneLine(*text) : "no answer"};
}

// How the file reads with the log beside it, asked of a connection of its own opened for reading
// only, which can copy nothing into the file, not even at its close.
enum class WithItsLog { whole, notWhole, unknown };
struct Reading {
    WithItsLog verdict;
    std::string words;  // SQLite's, for the console
};
Reading readWithItsLog(const std::filesystem::path& file) {
    auto reader = Database::open(file, Database::Access::readOnly);
    // What keeps it from being opened, the open proper meets and tells.
    if (!reader) return {WithItsLog::whole, {}};
    // The check runs no constraint another program stored and reads no longer value than the file
    // holds.
    reader.value()->setLongestValue(longestValueOf(file));
    (void)reader.value()->run("PRAGMA ignore_check_constraints = ON");
    // Of the settings file, the table "settings" is read whole, each index against its rows: the
    // log of another copy of it can leave every page in order and an index out of step with its
    // row. Only that table, whatever else another program put in the file, so that the look takes
    // as long as the settings do. A statistics file is looked at page by page (SQLite's quick
    // check), which a browser's start waits for, as long as the file's size takes.
    const auto answer = file.filename() == kAppDatabaseFile
                            ? checkTable(*reader.value(), settingsTableDefinition().name)
                            : checkAnswer(reader.value()->firstRow("PRAGMA quick_check"));
    switch (answer.verdict) {
        case CheckVerdict::whole:
        case CheckVerdict::logNotOpened:
            return {WithItsLog::whole, {}};
        case CheckVerdict::heldUp:
            return {WithItsLog::unknown, answer.words};
        case CheckVerdict::notWhole:
            break;
    }
    return {WithItsLog::notWhole, answer.words};
}

// Before a connection that can write opens `file`: a log beside it that holds pages is looked at
// (openDatabase). Whether there was such a log, or why the file must not be opened yet.
Result<bool> keepOnlyALogTheFileReadsWholeWith(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                               Date now, std::ostream& console) {
    const auto log = logFilePath(file);
    if (fileSystem.kind(log) != platform::FileKind::regularFile ||
        fileSystem.size(log).value_or(0) <= kLogHeaderBytes) {
        return false;
    }
    const auto looked = fileSystem.identity(log);
    const auto reading = readWithItsLog(file);
    if (reading.verdict == WithItsLog::unknown) {
        return failed("it could not be read to tell whether the write-ahead log beside it is its own (" +
                      reading.words + ")");
    }
    if (reading.verdict == WithItsLog::whole) return true;
    // The shared memory the look made or used goes with the log; another log put there meanwhile
    // is looked at anew.
    const auto beside = logFilesBeside(fileSystem, file);
    if (beside.log != looked) return failed("its write-ahead log was replaced while it was read");
    auto aside = setLogFilesAside(fileSystem, file, beside, kMismatchedLogCopy, now);
    if (!aside) {
        return failed("it does not read whole with the write-ahead log beside it, which could not be moved aside: " +
                      aside.reason());
    }
    console << file.filename().string() << " does not read whole with the write-ahead log beside it (" << reading.words
            << "); the log was moved aside to " << shownPath(aside.value()) << ", and the file is opened without it."
            << std::endl;
    return true;
}

}  // namespace

ReopenReason reopenReason(const platform::FileSystem& fileSystem, const std::filesystem::path& file,
                          Database* connection, const DatabaseLogFiles& inUse) {
    if (!connection) return ReopenReason::absent;
    if (connection->fileMoved()) return ReopenReason::moved;
    // Anything else at the path could not be opened: the reader stays.
    if (connection->writableAgain() && fileSystem.kind(file) == platform::FileKind::regularFile) {
        return ReopenReason::writable;
    }
    if (connection->openedImmutable() && openingFor(fileSystem, file) == Database::Opening::usual &&
        fileSystem.kind(file) == platform::FileKind::regularFile) {
        return ReopenReason::openableAsUsual;
    }
    if (logFilesReplaced(fileSystem, file, inUse)) return ReopenReason::logFiles;
    return ReopenReason::none;
}

Database::Opening openingFor(const platform::FileSystem& fileSystem, const std::filesystem::path& file) {
    const auto beside = logFilesBeside(fileSystem, file);
    const bool noLogCanBeMade = !beside.log && !beside.sharedMemory && fileSystem.takesNoNewFiles(file.parent_path());
    return noLogCanBeMade ? Database::Opening::immutable : Database::Opening::usual;
}

CheckAnswer checkTable(Database& connection, std::string_view table) {
    const auto present =
        connection.run("SELECT count(*) FROM pragma_table_list(?1) WHERE schema = 'main'", {std::string(table)});
    if (!present) return checkAnswer(present);
    if (present.scalar() == SqlValue(std::int64_t{0})) return {CheckVerdict::whole, {}};
    return checkAnswer(connection.firstRow("PRAGMA integrity_check(\"" + std::string(table) + "\")"));
}

Result<std::shared_ptr<Database>> openDatabase(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                               Database::Access access, Date now, std::ostream& console,
                                               bool* besideAnUnnotedLog) {
    if (besideAnUnnotedLog) *besideAnUnnotedLog = false;
    if (access != Database::Access::readOnly) {
        auto looked = keepOnlyALogTheFileReadsWholeWith(fileSystem, file, now, console);
        if (!looked) return failed(looked.reason());
        if (besideAnUnnotedLog) *besideAnUnnotedLog = looked.value();
    }
    auto opened = Database::open(file, access, openingFor(fileSystem, file));
    if (!opened) return opened;
    opened.value()->setLongestValue(longestValueOf(file));
    return opened;
}

bool setOldLogFilesAside(platform::FileSystem& fileSystem, const std::filesystem::path& file, ReopenReason reason,
                         const DatabaseLogFiles& inUse, Date now) {
    if (reason != ReopenReason::moved || !fileSystem.exists(file)) return true;
    return setLogFilesAside(fileSystem, file, inUse, kReplacedFileLogCopy, now).ok();
}

NotedLog settleNotedLog(const platform::FileSystem& fileSystem, Database& connection, const DatabaseLogFiles& inUse) {
    if (!inUse.log) return NotedLog::itsFiles;
    const auto log = logFilePath(connection.file());
    const auto folder = log.parent_path();
    for (const auto kind : kLogCopyKinds) {
        for (const auto& name : copyNames(fileSystem, folder, log.filename().string() + std::string(kind))) {
            // The connection holds the log open, so no other file can have taken its identity.
            if (fileSystem.identity(folder / name) != inUse.log) continue;
            return connection.closeWithoutCopyingLog() ? NotedLog::setAside : NotedLog::setAsideStillCopied;
        }
    }
    return NotedLog::itsFiles;
}

bool clearOldLogFiles(platform::FileSystem& fileSystem, Database& old, const DatabaseLogFiles& inUse) {
    const auto noted = settleNotedLog(fileSystem, old, inUse);
    if (noted == NotedLog::setAsideStillCopied) return false;
    const auto& path = old.file();
    const auto beside = logFilesBeside(fileSystem, path);
    const bool oldLogBeside = beside.log && beside.log == inUse.log;
    const bool writes = noted == NotedLog::itsFiles && old.access() != Database::Access::readOnly &&
                        !old.openedReadOnly() && !old.openedImmutable();
    const Checkpoint copied = writes ? checkpointLog(old) : Checkpoint::failed;
    // A reader still on an older part of the log holds this back until a later look.
    if (copied == Checkpoint::partial) return false;
    if (copied == Checkpoint::failed && oldLogBeside &&
        fileSystem.size(logFilePath(path)).value_or(0) > kLogHeaderBytes) {
        return false;
    }
    // A log is only read with the shared memory that indexes it: both go, or the file waits.
    if (oldLogBeside && !fileSystem.remove(logFilePath(path))) return false;
    if (beside.sharedMemory && beside.sharedMemory == inUse.sharedMemory &&
        !fileSystem.remove(sharedMemoryFilePath(path))) {
        return false;
    }
    return true;
}

bool readyToOpenAgain(platform::FileSystem& fileSystem, const std::filesystem::path& file, ReopenReason reason,
                      Database* old, const DatabaseLogFiles& inUse) {
    if (old && old->openedReadOnly()) restoreLogFileModes(fileSystem, file);
    switch (reason) {
        case ReopenReason::absent:
        case ReopenReason::moved:
            if (!fileSystem.exists(file)) {
                for (const auto& companion : {logFilePath(file), sharedMemoryFilePath(file)}) {
                    if (fileSystem.exists(companion) && !fileSystem.remove(companion)) return false;
                }
                return true;
            }
            if (reason == ReopenReason::absent) return true;
            [[fallthrough]];
        case ReopenReason::logFiles:
            return !old || clearOldLogFiles(fileSystem, *old, inUse);
        case ReopenReason::writable:
        case ReopenReason::openableAsUsual:
        case ReopenReason::none:
            break;
    }
    return true;
}

}  // namespace stillmoor::shared
