#include "shared/lower_case.h"

#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace stillmoor {
namespace {

std::string lowered(std::string_view text, const icu::Locale& locale) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return std::string(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string result;
    unicode.toLower(locale).toUTF8String(result);
    return result;
}

}  // namespace

std::string lowerCased(std::string_view text) { return lowered(text, icu::Locale::getRoot()); }

std::string localeLowerCased(std::string_view text) { return lowered(text, icu::Locale::getDefault()); }

}  // namespace stillmoor
