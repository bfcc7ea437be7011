#include "shared/database_reopening.h"

#include <array>
#include <charconv>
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

// The byte of a log's shared memory that every connection holding it open keeps locked, for
// reading, and the first to open it alone while it builds the index from the log (SQLite's
// "dead-man switch").
constexpr std::uint64_t kSharedMemoryInUseByte = 128;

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

// A check that met `error`: only damage SQLite found counts as not whole.
CheckAnswer failedCheck(const SqlError& error) {
    if (error.damaged() || error.notADatabase()) return {CheckVerdict::notWhole, error.message};
    return {CheckVerdict::unknown, error.message, error.heldUp(), error.fileCannotBeOpened()};
}

// Reads a number at the front of `text` and drops it; false when none is there.
bool takeNumber(std::string_view& text, int& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// The result code of a first finding that is SQLite's for a page its check could not read ("Page
// 3: unable to get the page. error code=266": an I/O error as much as damage); absent for any other.
// The line is read whole, by its form: other findings quote names that another program chose.
std::optional<int> unreadPageCode(std::string_view findings) {
    static constexpr std::string_view kMain = "*** in database main ***\n";
    static constexpr std::string_view kPage = "Page ";
    static constexpr std::string_view kUnread = ": unable to get the page. error code=";
    if (findings.starts_with(kMain)) findings.remove_prefix(kMain.size());
    auto finding = findings.substr(0, findings.find('\n'));
    int page = 0;
    int code = 0;
    if (!finding.starts_with(kPage)) return std::nullopt;
    finding.remove_prefix(kPage.size());
    if (!takeNumber(finding, page) || !finding.starts_with(kUnread)) return std::nullopt;
    finding.remove_prefix(kUnread.size());
    if (!takeNumber(finding, code) || !finding.empty()) return std::nullopt;
    return code;
}

// The verdict of SQLite's integrity or quick check from its first row ("ok", or its first finding),
// or from its failure.
CheckAnswer checkAnswer(const SqlResult& answer) {
    if (!answer) return failedCheck(answer.reason());
    const auto first = answer.scalar();
    const auto* text = first ? std::get_if<std::string>(&*first) : nullptr;
    if (text && *text == "ok") return {CheckVerdict::whole, {}};
    if (!text) return {CheckVerdict::notWhole, "no answer"};
    if (const auto code = unreadPageCode(*text)) return failedCheck(SqlError::ofCode(*code));
    return {CheckVerdict::notWhole, shownInOneLine(*text)};
}

// Readies a connection of its own to `file` for a look at it: it runs no constraint another program
// stored and reads no longer value than the file's kind holds.
void readyForALook(Database& reader, const std::filesystem::path& file) {
    reader.setLongestValue(longestValueOf(file));
    (void)reader.run("PRAGMA ignore_check_constraints = ON");
}

// The settings file read with the log beside it, through a connection of its own opened for reading
// only, which can copy nothing into the file, not even at its close: the table "settings" read
// whole, each index against its rows (the log of another copy of it can leave every page in order
// and an index out of step with its row), and only that table, whatever else another program put
// in the file, so that the look takes as long as the settings do.
CheckAnswer readSettingsWithItsLog(const std::filesystem::path& file) {
    auto reader = Database::open(file, Database::Access::readOnly);
    // What keeps it from being opened, the open proper meets and tells.
    if (!reader) return {CheckVerdict::unknown, reader.reason(), false, true};
    readyForALook(*reader.value(), file);
    return checkTable(*reader.value(), settingsTableDefinition().name);
}

// A statistics file read with the log beside it page by page (SQLite's quick check), as long as
// its size takes, through a connection of its own that copies nothing into the file. It holds the
// file alone (exclusive locking: the log's index is built in its own memory, never in the shared
// one, which no relay then takes for one in use) unless another connection holds the file, whose
// index it then shares. `stopper` may interrupt it.
CheckAnswer readStatisticsWithItsLog(const std::filesystem::path& file, CheckStopper& stopper) {
    for (const bool alone : {true, false}) {
        auto opened = Database::open(file, alone ? Database::Access::readWrite : Database::Access::readOnly);
        if (!opened) return {CheckVerdict::unknown, opened.reason(), false, true};
        const auto reader = std::move(opened).value();
        // One that cannot write takes no lock of its own on the file: it reads as another reader.
        // Its locking is set before its first read, which opens the log.
        if (alone && (!reader->closeWithoutCopyingLog() || reader->openedReadOnly() ||
                      !reader->run("PRAGMA locking_mode = EXCLUSIVE") || !reader->run("PRAGMA query_only = ON"))) {
            continue;
        }
        readyForALook(*reader, file);
        const CheckStopper::Running running(stopper, reader);
        if (!running.admitted()) return {CheckVerdict::unknown, "the check was stopped", true};
        auto answer = checkAnswer(reader->firstRow("PRAGMA quick_check"));
        // Another connection holds the file: the look shares the log's index with it.
        if (alone && answer.verdict == CheckVerdict::unknown && answer.heldUp && !stopper.stopped()) continue;
        return answer;
    }
    return {CheckVerdict::unknown, "the file could not be read with its write-ahead log", true};
}

// Sets the log files beside `file` aside as not its own, where the log is still the one `looked`
// at, and says so on the console: the file does not read whole with it (`words`). Why not
// otherwise.
Status setMismatchedLogAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                             const std::optional<platform::FileIdentity>& looked, std::string_view words, Date now,
                             std::ostream& console) {
    // The shared memory the look made or used goes with the log; another log put there meanwhile
    // is looked at anew.
    const auto beside = logFilesBeside(fileSystem, file);
    if (beside.log != looked) return failed("its write-ahead log was replaced while it was read");
    auto aside = setLogFilesAside(fileSystem, file, beside, kMismatchedLogCopy, now);
    if (!aside) {
        return failed("it does not read whole with the write-ahead log beside it, which could not be moved aside: " +
                      aside.reason());
    }
    console << file.filename().string() << " does not read whole with the write-ahead log beside it (" << words
            << "); the log was moved aside to " << shownPath(aside.value()) << ", and the file is opened without it."
            << std::endl;
    return {};
}

// Before a connection that can write opens the settings file: a log beside it that holds pages is
// looked at (openDatabase). Why the file must not be opened yet, if so.
Status keepOnlyALogTheSettingsReadWholeWith(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                            Date now, std::ostream& console) {
    const auto looked = logWithPages(fileSystem, file);
    if (!looked) return {};
    const auto answer = readSettingsWithItsLog(file);
    switch (answer.verdict) {
        case CheckVerdict::whole:
            return {};
        case CheckVerdict::unknown:
            if (answer.heldUp) {
                return failed("it could not be read to tell whether the write-ahead log beside it is its own (" +
                              answer.words + ")");
            }
            // A failure of the system says nothing of the log, which may hold the newest settings
            // saved: it stays, and the settings are read with it, as SQLite reads them.
            if (!answer.logNotOpened) {
                console << file.filename().string()
                        << " could not be read to tell whether the write-ahead log beside it is its own ("
                        << answer.words << "); it is opened with that log." << std::endl;
            }
            return {};
        case CheckVerdict::notWhole:
            break;
    }
    return setMismatchedLogAside(fileSystem, file, looked, answer.words, now, console);
}

}  // namespace

std::optional<platform::FileIdentity> logWithPages(const platform::FileSystem& fileSystem,
                                                   const std::filesystem::path& file) {
    const auto log = logFilePath(file);
    if (fileSystem.kind(log) != platform::FileKind::regularFile ||
        fileSystem.size(log).value_or(0) <= kLogHeaderBytes) {
        return std::nullopt;
    }
    return fileSystem.identity(log);
}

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
                                               StatisticsLog statistics) {
    if (access != Database::Access::readOnly) {
        if (file.filename() == kAppDatabaseFile) {
            if (auto looked = keepOnlyALogTheSettingsReadWholeWith(fileSystem, file, now, console); !looked) {
                return failed(looked.reason());
            }
        } else if (statistics == StatisticsLog::awaitsTheAgentsLook && logAwaitsLook(fileSystem, file)) {
            return failed(std::string(kLogAwaitsTheAgentsLook));
        }
    }
    auto opened = Database::open(file, access, openingFor(fileSystem, file));
    if (!opened) return opened;
    opened.value()->setLongestValue(longestValueOf(file));
    return opened;
}

bool logAwaitsLook(const platform::FileSystem& fileSystem, const std::filesystem::path& file) {
    if (!logWithPages(fileSystem, file)) return false;
    return fileSystem.byteLocked(sharedMemoryFilePath(file), kSharedMemoryInUseByte) != true;
}

LogLook lookAtLog(platform::FileSystem& fileSystem, const std::filesystem::path& file, Date now, std::ostream& console,
                  CheckStopper& stopper) {
    const auto looked = logWithPages(fileSystem, file);
    if (!looked) return {{CheckVerdict::whole, {}}, std::nullopt};
    auto answer = readStatisticsWithItsLog(file, stopper);
    if (answer.verdict == CheckVerdict::whole || (answer.verdict == CheckVerdict::unknown && answer.logNotOpened)) {
        return {{CheckVerdict::whole, {}}, looked};
    }
    if (answer.verdict == CheckVerdict::unknown) return {std::move(answer), std::nullopt};
    if (auto aside = setMismatchedLogAside(fileSystem, file, looked, answer.words, now, console); !aside) {
        return {{CheckVerdict::unknown, aside.reason()}, std::nullopt};
    }
    return {std::move(answer), std::nullopt};
}

bool setOldLogFilesAside(platform::FileSystem& fileSystem, const std::filesystem::path& file, ReopenReason reason,
                         const DatabaseLogFiles& inUse, Date now) {
    if (reason != ReopenReason::moved || !fileSystem.exists(file)) return true;
    return setLogFilesAside(fileSystem, file, inUse, kReplacedFileLogCopy, now).ok();
}

NotedLog settleNotedLog(const platform::FileSystem& fileSystem, Database& connection, const DatabaseLogFiles& inUse) {
    const auto keptFromTheFile = [&] {
        return connection.closeWithoutCopyingLog() ? NotedLog::setAside : NotedLog::setAsideStillCopied;
    };
    // A log that may be the one set aside is not copied either: one that was its file's stays at the
    // path for the next connection.
    if (inUse.unknown) return keptFromTheFile();
    if (!inUse.log) return NotedLog::itsFiles;
    const auto log = logFilePath(connection.file());
    const auto folder = log.parent_path();
    for (const auto kind : kLogCopyKinds) {
        for (const auto& name : copyNames(fileSystem, folder, log.filename().string() + std::string(kind))) {
            // The connection holds the log open, so no other file can have taken its identity.
            if (fileSystem.identity(folder / name) != inUse.log) continue;
            return keptFromTheFile();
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
