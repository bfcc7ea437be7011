#include "shared/regex.h"

#include <limits>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace stillmoor {
namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool fitsIcu(std::string_view text) { return text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()); }

}  // namespace

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, RegexCase letterCase) : pattern_(pattern) {
    if (!fitsIcu(pattern)) return;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const uint32_t flags = letterCase == RegexCase::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicode(pattern), flags, where, status));
    if (U_FAILURE(status) || !compiled) return;
    expression_ = std::make_shared<const Compiled>(Compiled{std::move(compiled)});
}

bool Regex::test(std::string_view input) const {
    if (!expression_ || !fitsIcu(input)) return false;
    const icu::UnicodeString text = unicode(input);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(expression_->pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return false;
    bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace stillmoor
