#pragma once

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

}  // namespace stillmoor::shared
