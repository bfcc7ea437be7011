#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "platform/file_system.h"
#include "shared/result.h"

// Copies of the shared files, and of their log files, set aside beside them: each kind is named by
// a prefix of its own followed by the local date and time it was made, and only the newest few of
// each kind are kept, however often another account has one made.
namespace stillmoor::shared {

inline constexpr std::size_t kCopiesKept = 5;

// The local date and time as a name part that sorts in time order: 2026-03-01-130000.
std::string copyStamp(Date date);

// The path in `folder` of a new copy named `prefix` and the stamp of `now`, after every copy of that
// kind made so far: a sequence number follows the stamp after the first of a second.
std::filesystem::path newCopyPath(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                  std::string_view prefix, Date now);

// The names in `folder` that begin with `prefix`, oldest first: they sort in the order they were made.
std::vector<std::string> copyNames(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                   std::string_view prefix);

// Removes the oldest copies named `prefix` in `folder` beyond the newest kCopiesKept; one that
// cannot be removed now goes at a later call.
void removeOldCopies(platform::FileSystem& fileSystem, const std::filesystem::path& folder, std::string_view prefix);

// Moves the regular file `file` aside as a new copy in its folder named `prefix` and the stamp of
// `now` (never a link or anything else at the path, never over another file), then removes the
// oldest copies of that kind; the path of the copy, or why the file could not be moved.
Result<std::filesystem::path> setAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                       std::string_view prefix, Date now);

}  // namespace stillmoor::shared
