#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace stillmoor::ui {

// A list file holds one entry per line; the page takes at most this many.
inline constexpr std::size_t kMaxListEntries = 5000;

enum class ListImport {
    websites,      // "txt": only the first kMaxListEntries are kept while reading
    applications,  // "smbal": every line is kept
};

// What the page receives for a chosen list file: a JSON array of its trimmed non-empty lines, in
// file order, up to the first line that is not UTF-8; the array holding "error:list-too-large" for
// more than kMaxListEntries lines or a file past read_limits::kImportedList. Absent (no answer)
// when the path is not a regular file that can be opened: a named pipe is not waited on.
std::optional<std::string> readListFile(const platform::FileSystem& files, const std::filesystem::path& path,
                                        ListImport kind);

// What the page receives for a chosen block-lists file: its text without a byte-order mark and the
// white space around it when that begins with "{", else "error:blocks-invalid" (also for a file
// that is not UTF-8).
// Absent (no answer) when nothing is at the path.
std::optional<std::string> readBlocksFile(const platform::FileSystem& fileSystem, const std::filesystem::path& path);

}  // namespace stillmoor::ui
