#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "platform/file_system.h"
#include "shared/database_log_files.h"
#include "shared/result.h"

// Copies of the shared files, and of their log files, set aside beside them: each kind is named by
// a prefix of its own followed by the local date and time it was made and a number that only grows
// within the kind, and only the newest few of each kind are kept, however often another account has
// one made. The local time names a copy for the reader; the number alone orders copies, as the
// clock or the time zone can go back, and an hour repeats at the end of summer time.
namespace stillmoor::shared {

inline constexpr std::size_t kCopiesKept = 5;

// The local date and time as a name part: 2026-03-01-130000.
std::string copyStamp(Date date);

// Whether `name` has exactly the form of a copy named `prefix` that the programs make: the prefix,
// a stamp of copyStamp's form, a dot and a number of at most 19 digits. Anything else that begins
// so is another program's, or a user's.
bool isCopyName(std::string_view name, std::string_view prefix);

// The path in `folder` of a new copy named `prefix`, the stamp of `now`, a dot and the number after
// the highest of that kind there ("data-app.db.damaged-2026-03-01-130000.7"). Numbers have at most
// 19 digits: past the largest, a copy takes that one too, where its name is free, and its stamp
// orders it among the copies that have it.
std::filesystem::path newCopyPath(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                  std::string_view prefix, Date now);

// The copies in `folder` named `prefix`, oldest first: by their number, those of earlier releases
// without one before all others, by name. SQLite's files beside a copy (its log, setDatabaseAside,
// or the shared memory of a reader of it) are no copies of their own, nor is a name whose number
// has more digits than the programs write, which another program made: it is never counted or
// removed.
std::vector<std::string> copyNames(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                   std::string_view prefix);

// Removes the oldest copies named `prefix` in `folder` beyond the newest kCopiesKept, each with
// SQLite's files beside it, never `madeNow` (a name in `folder`); one that cannot be removed now
// goes at a later call.
void removeOldCopies(platform::FileSystem& fileSystem, const std::filesystem::path& folder, std::string_view prefix,
                     std::string_view madeNow = {});

// Moves the regular file `file` aside as a new copy in its folder named `prefix` (newCopyPath; never
// a link or anything else at the path, never over another file), then removes the oldest copies of
// that kind; the path of the copy, or why the file could not be moved.
Result<std::filesystem::path> setAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                       std::string_view prefix, Date now);

// A database file set aside, and why its log could not go with it (empty when it did, or had to).
struct DatabaseCopy {
    std::filesystem::path path;
    std::string logLeft;
};

// The same for the database `file`, with its write-ahead log where that holds what the file alone
// does not (`log`: the identity of the log its connection uses): once the file has moved, the log
// takes the name SQLite reads with the copy's (logFilePath), so that the copy reads as the file
// did; only while it is still that log.
Result<DatabaseCopy> setDatabaseAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                      std::string_view prefix, Date now,
                                      const std::optional<platform::FileIdentity>& log);

// For a database that is never to be missing at its path (the settings file): `file` gets a new
// copy's name `prefix` as a second name, and the write-ahead log and shared memory its connection
// uses (`inUse`), where they still stand beside it, take the names SQLite reads with the copy's.
// The log must hold nothing the file lacks (a complete checkpoint): the file at the path is read
// without it from then on, until replaceDatabase puts a new one there. The copy's path, or why
// not, nothing changed then.
Result<std::filesystem::path> linkDatabaseAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                                std::string_view prefix, Date now, const DatabaseLogFiles& inUse);

// Undoes linkDatabaseAside while `copy` is still a second name of `file`: the log files put back
// beside the file where nothing took their place, and the copy's name removed.
void unlinkDatabaseCopy(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                        const std::filesystem::path& copy);

// Puts `replacement`, a closed database file in the same folder with no log of its own, in the
// place of `file` in one step, while no write-ahead log that may hold pages lies beside `file` (the
// new file would take them for its own), and writes the folder to the disk. Log files without
// pages beside `file` (a reader's, made since its own went with the copy) are removed first, as the
// new file would share them with that reader. Why not otherwise; the file stays in place then.
Status replaceDatabase(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                       const std::filesystem::path& replacement);

// Undoes (unlinkDatabaseCopy) each copy of the kinds `prefixes` that is still a second name of
// `file`: what a move cut short by a kill or a power loss leaves, the file being judged again as it
// is.
void removeSecondNames(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                       std::span<const std::string_view> prefixes);

}  // namespace stillmoor::shared
