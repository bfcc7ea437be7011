/*
 * Maps UTF-8 text to lower case or capitalizes its words through ICU. Each function converts the
 * bytes to a UTF-16 UnicodeString, applies one ICU case mapping and converts the result back to
 * UTF-8.
 */
#include "shared/lower_case.h"

#include <limits>

#include <unicode/locid.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "shared/text_helpers.h"

namespace stillmoor::shared {
namespace {

std::string lowered(std::string_view text, const icu::Locale& locale) {
    // ICU lengths are 32-bit, so longer text is returned as it stands, with no case mapping.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return std::string(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string result;
    // toLower changes the UnicodeString in place and returns it; toUTF8String then appends to the
    // empty result.
    unicode.toLower(locale).toUTF8String(result);
    return result;
}

}  // namespace

// The root locale gives rules that do not depend on the environment.
std::string lowerCased(std::string_view text) { return lowered(text, icu::Locale::getRoot()); }

std::string localeLowerCased(std::string_view text) { return lowered(text, icu::Locale::getDefault()); }

std::string capitalizedWords(std::string_view text) {
    // Unlike lowered, ill-formed bytes are not replaced here: the whole text comes back unchanged.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) || !isValidUtf8(text))
        return std::string(text);
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString result;
    int32_t index = 0;
    // Splits the text into maximal runs of white space or non-white space, stepping by code point
    // so a surrogate pair is never cut. For "NEW york" the runs are "NEW", " " and "york"; white
    // space runs are copied as they are.
    while (index < unicode.length()) {
        const bool space = u_isUWhiteSpace(unicode.char32At(index));
        int32_t end = index;
        while (end < unicode.length() && u_isUWhiteSpace(unicode.char32At(end)) == space)
            end = unicode.moveIndex32(end, 1);
        icu::UnicodeString piece(unicode, index, end - index);
        // The whole word is one title-casing unit: only white space starts a new word.
        if (!space) piece.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING);
        result += piece;
        index = end;
    }
    std::string utf8;
    result.toUTF8String(utf8);
    return utf8;
}

}  // namespace stillmoor::shared
