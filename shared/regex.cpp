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

// Called by the matcher once per tick of a match under way; false ends the match.
UBool U_CALLCONV onTick(const void* context, int32_t) {
    return static_cast<MatchBudget*>(const_cast<void*>(context))->takeTick();
}

}  // namespace

bool MatchBudget::takeMatch() {
    if (exhausted()) return false;
    --matches_;
    return true;
}

bool MatchBudget::takeTick() {
    if (exhausted()) return false;
    --ticks_;
    return true;
}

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

Regex::Match Regex::search(std::string_view input, MatchBudget* budget) const {
    if (!expression_ || !fitsIcu(input)) return Match::notFound;
    if (budget && !budget->takeMatch()) return Match::cutShort;
    const icu::UnicodeString text = unicode(input);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(expression_->pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return Match::notFound;
    matcher->setTimeLimit(kMatchTickLimit, status);
    if (budget) matcher->setMatchCallback(onTick, budget, status);
    if (U_FAILURE(status)) return Match::notFound;
    const bool found = matcher->find(status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STOPPED_BY_CALLER) return Match::cutShort;
    return U_SUCCESS(status) && found ? Match::found : Match::notFound;
}

}  // namespace stillmoor
