#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "platform/file_system.h"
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

}  // namespace stillmoor::shared
