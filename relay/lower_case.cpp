/*
 * Converts UTF-8 text to lower case with ICU's root locale, so the result never depends on the
 * process's locale.
 */
#include "relay/lower_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace stillmoor::relay {

std::string lowerCased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string lower;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

}  // namespace stillmoor::relay
