#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace stillmoor::ui {

// A list file holds one entry per line; the page takes at most this many.
inline constexpr std::size_t kMaxListEntries = 5000;

// Begins the answer for a chosen file that is not UTF-8 text, followed by the file's name.
inline constexpr std::string_view kNotTextAnswer = "error:not-text:";
// Begins the answer for a chosen file larger than the most an import reads, followed by the file's
// name, "/" and that most in bytes (a name never holds "/").
inline constexpr std::string_view kFileTooLargeAnswer = "error:file-too-large:";
// Begins the answer for a chosen file the system does not let us read, followed by the file's name,
// "/" and the system's words for why.
inline constexpr std::string_view kUnreadableAnswer = "error:unreadable:";

enum class ListImport {
    websites,      // "txt": only the first kMaxListEntries are kept while reading
    applications,  // "smbal": every line is kept
};

// What the page receives for a chosen list file: a JSON array of its trimmed non-empty lines, in
// file order, each a string, or {"notUtf8": <its text, U+FFFD for the bytes that are not>} for a
// line that is not UTF-8, so that the page names it and the lines after it still count. Else an
// array of one text that says why nothing is taken: "error:list-too-large" for more than
// kMaxListEntries lines; kFileTooLargeAnswer for a file past read_limits::kImportedList;
// kUnreadableAnswer for one that cannot be opened or read; kNotTextAnswer for a file that is no
// text (UTF-16, a NUL byte). Absent (no answer) when nothing is at the path or it is not a
// regular file: a named pipe is not waited on.
std::optional<std::string> readListFile(const platform::FileSystem& files, const std::filesystem::path& path,
                                        ListImport kind);

// What the page receives for a chosen block-lists file: its text without a byte-order mark and the
// white space around it when that begins with "{", else "error:blocks-invalid"; kNotTextAnswer and
// the file's name for a file that is not UTF-8 or holds a NUL byte; kFileTooLargeAnswer and
// kUnreadableAnswer as for a list file. Absent (no answer) when nothing is at the path.
std::optional<std::string> readBlocksFile(const platform::FileSystem& fileSystem, const std::filesystem::path& path);

}  // namespace stillmoor::ui
