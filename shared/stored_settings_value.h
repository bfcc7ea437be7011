#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/read_limits.h"

namespace stillmoor::shared {

// The settings row holds the document's JSON either plainly or scrambled: "SMB", the shift as two
// decimal digits, then each UTF-8 byte raised by the shift (mod 256) as two upper-case hex digits.

// The shift every save uses. Readers take the shift from the value, so any two-digit shift reads.
inline constexpr int kStoredSettingsShift = 47;

// The largest settings document the agent stores, in bytes of its JSON: far above what a year of
// use makes, and below what the agent and the relays can read back without strain. A save of a
// larger one is refused.
inline constexpr std::size_t kLargestSettingsDocument = 32 * 1024 * 1024;
// The largest row value a save writes: the scrambled form, "SMB", two digits and two hex digits
// per byte of the largest document.
inline constexpr std::size_t kLargestStoredSettingsValue = 5 + 2 * kLargestSettingsDocument;
// The row it makes, with its key and SQLite's record header, passes the read limit of the settings
// file, which refuses every larger one.
static_assert(kLargestStoredSettingsValue + 1024 <= platform::read_limits::kSettingsRow);

// The scrambled form of `text`; `shift` is from 10 to 99.
std::string encodeStoredSettings(std::string_view text, int shift);

// The text hidden in `body` (the part after prefix and shift); absent for an odd number of
// characters or bytes that are not UTF-8. Pairs that are no hexadecimal number are skipped.
std::optional<std::string> decodeStoredSettings(std::string_view body, int shift);

// Whether a stored value is in the scrambled form, by its prefix; any other value is plain JSON.
bool inScrambledForm(std::string_view value);

// The JSON text of a stored value in either form; absent when the value is unreadable.
std::optional<std::string> readStoredSettingsValue(std::string_view value);

}  // namespace stillmoor::shared
