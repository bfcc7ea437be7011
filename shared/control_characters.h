#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Control characters in names: a terminal or a list would act on them instead of showing them.
namespace stillmoor::shared {

// Whether `text` holds a control character (U+0000 to U+001F, U+007F, U+0080 to U+009F), which a
// terminal would act on instead of showing.
bool containsControlCharacter(std::string_view text);

// `text` with every control character written out: "\t", "\n", "\r", "\x1b" below U+0080 and
// "\u009b" above; everything else unchanged.
std::string withControlCharactersEscaped(std::string_view text);

// The most of a text that another program can set (SQLite's words on a shared file, which quote
// its names, expressions and values) shown in one console line, in bytes.
inline constexpr std::size_t kLongestShownText = 300;

// `text` as one console line shows it: its control characters written out as above and, where
// that is longer than `longest` bytes, cut after the last character that fits, "..." marking the cut.
std::string shownInOneLine(std::string_view text, std::size_t longest = kLongestShownText);

// A path as one console line shows it: a folder named by whoever set the root may hold a line break.
std::string shownPath(const std::filesystem::path& path);

}  // namespace stillmoor::shared
