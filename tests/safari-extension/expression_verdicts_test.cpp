// The expressions built from list entries, matched by the linear matcher and by ICU's backtracking
// one, which matched them before: the same verdicts, but for the rows marked otherwise.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "safari-extension/url_matcher.h"
#include "shared/list_entry_pattern.h"
#include "shared/lower_case.h"
#include "shared/regex.h"

namespace stillmoor::appex {
namespace {

enum class Outcome { match, noMatch, uncompiled };

std::string_view name(Outcome outcome) {
    switch (outcome) {
        case Outcome::match:
            return "match";
        case Outcome::noMatch:
            return "no match";
        case Outcome::uncompiled:
            return "uncompiled";
    }
    return "";
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

Outcome icuOutcome(const std::string& pattern, shared::RegexCase letterCase, std::string_view input) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const uint32_t flags = letterCase == shared::RegexCase::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicode(pattern), flags, where, status));
    if (U_FAILURE(status)) return Outcome::uncompiled;
    const icu::UnicodeString text = unicode(input);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    const bool found = matcher->find(status);
    EXPECT_TRUE(U_SUCCESS(status)) << pattern;
    return found ? Outcome::match : Outcome::noMatch;
}

Outcome linearOutcome(const shared::Regex& regex, std::string_view input) {
    if (!regex.compiled()) return Outcome::uncompiled;
    return regex.test(input) ? Outcome::match : Outcome::noMatch;
}

// Where the usage queries ask whether an exception lies within a website entry (case-insensitive),
// and where the Safari rules meet a host or an address (case-sensitive, on lower-cased text).
enum class Producer { usageEntry, safariRule };

struct Row {
    Producer producer;
    std::string entry;
    std::string input;
    Outcome expected;
    // ICU's verdict where it differs; why stands in the row's comment.
    std::optional<Outcome> icu = std::nullopt;
};

TEST(ExpressionVerdicts, TheLinearMatcherGivesIcusVerdictsOnEveryKindOfEntryButTheMarkedRows) {
    using enum Producer;
    using enum Outcome;
    const Row rows[] = {
        // Wildcards and every character the escaping deals with.
        {usageEntry, "a.b*c", "x.A.Bzzc/p", match},
        {usageEntry, "a.b*c", "x.aXbzzc", noMatch},
        {usageEntry, "*", "", match},
        {usageEntry, "a(b)?c", "A(B)?C", match},
        {usageEntry, "a(b)?c", "ac", noMatch},
        {usageEntry, "[^$|+{}#", "m.[^$|+{}#/x", match},
        {usageEntry, "a\\b", "a\\B", match},
        {usageEntry, "a]b}c-d/_%&", "A]B}C-D/_%&", match},
        {usageEntry, "a\\hb\\X\\R\\Z", "a\\hb\\x\\r\\z", match},
        {safariRule, "example.com", "www.example.com/path?x#y", match},
        {safariRule, "example.com", "badexample.com", noMatch},
        {safariRule, "news.*.org", "news.site/a.org", match},
        {safariRule, "[x]{y}(z)+?^$|#", "[x]{y}(z)+?^$|#", match},
        {safariRule, "/a-b.org/path/", "a-b.org/path?q", match},
        {safariRule, "a-b.org", "a.b.org", noMatch},
        // Letters whose case pairs leave one character or ASCII.
        {usageEntry,
         "stra\xC3\x9F"
         "e.de",
         "STRASSE.DE", match},
        {usageEntry, "strasse.de",
         "m.stra\xC3\x9F"
         "e.de",
         match},
        {usageEntry, "\xC3\x9F", "SS", match},
        // "ß" read as "ss": ICU leaves the single "s" to the simple folding, where "ß" stays itself.
        {usageEntry, "s*", "\xC3\x9F", match, noMatch},
        // ICU never lets a literal end within the folding of one character.
        {usageEntry, "stras*",
         "stra\xC3\x9F"
         "e",
         match, noMatch},
        {usageEntry, "\xC4\xB0stanbul.tr", "i\xCC\x87stanbul.tr", match},
        {usageEntry, "\xC4\xB0stanbul.tr", "istanbul.tr", noMatch},
        {usageEntry, "istanbul.tr", "\xC4\xB0STANBUL.TR", noMatch},
        {usageEntry, "\xE1\xBD\x80\xCE\xB4\xCF\x85\xCF\x83\xCF\x83\xCE\xB5\xCF\x8D\xCF\x82.gr",
         "\xE1\xBD\x88\xCE\x94\xCE\xA5\xCE\xA3\xCE\xA3\xCE\x95\xCE\x8E\xCE\xA3.GR", match},
        {usageEntry, "\xCF\x82", "\xCF\x83", match},
        {usageEntry, "\xC7\x85ungla.hr", "\xC7\x84UNGLA.HR", match},
        {usageEntry, "\xC7\x86ungla.hr", "\xC7\x85ungla.hr", match},
        {usageEntry, "kelvin.com",
         "\xE2\x84\xAA"
         "elvin.com",
         match},
        {safariRule,
         "stra\xC3\x9F"
         "e.de",
         "strasse.de", noMatch},
        // "$" also before one line break at the very end.
        {usageEntry, "h.com", "h.com\n", match},
        {usageEntry, "h.com", "h.com\r\n", match},
        {usageEntry, "h.com", "h.com\xE2\x80\xA8", match},
        {usageEntry, "h.com", "h.com\n\n", noMatch},
        {usageEntry, "h.com", "h.com\nx", noMatch},
        {safariRule, "example.com", "example.com\n", match},
        {safariRule, "example.com/a", "example.com/a\r\n", match},
        {safariRule, "example.com", "example.com/\nx", noMatch},
        // A rule of its own ending in "\r" before a final "\r\n": ICU's "$" never stands between the
        // two, and the linear matcher cannot tell what precedes it.
        {safariRule, "ab\\r", "ab\r\n", match, noMatch},
        // "." stops at every line terminator, "\r" and U+2028 among them.
        {usageEntry, "*.h.com", "a\tb.h.com", match},
        {usageEntry, "*.h.com", "a\rb.h.com", noMatch},
        {usageEntry, "*.h.com",
         "a\xE2\x80\xA8"
         "b.h.com",
         noMatch},
        {usageEntry, "*.h.com",
         "a\xC2\x85"
         "b.h.com",
         noMatch},
        {usageEntry, "*.h.com",
         "a\x0B"
         "b.h.com",
         noMatch},
        {safariRule, "a*b.com", "a b.com", match},
        {safariRule, "a*b.com", "a\rb.com", noMatch},
        {safariRule, "a*b.com",
         "a\xE2\x80\xA8"
         "b.com",
         noMatch},
        {safariRule, "a*b.com",
         "a\xE2\x80\xA9"
         "b.com",
         noMatch},
        {safariRule, "example.com", "x\ny.example.com", match},
        // Ill-formed bytes are U+FFFD to both.
        {usageEntry, "bad\xEF\xBF\xBD.com", "bad\xFF.com", match},
        {safariRule, "bad\xEF\xBF\xBD.com", "bad\xFF.com", match},
        // Escapes of a rule's own, which the matcher keeps: lowered, "\X", "\R" and "\Z" become
        // "\x", "\r" and "\z".
        {safariRule, "a\\d.com", "a7.com", match},
        {safariRule, "a\\d.com", "a\xD9\xA3.com", match},
        {safariRule, "a\\s.com", "a\xC2\xA0.com", match},
        {safariRule, "a\\s.com", "a\x0B.com", match},
        {safariRule, "a\\s.com", "a\xC2\x85.com", match},
        {safariRule, "a\\v.com", "a\xE2\x80\xA8.com", match},
        {safariRule, "a\\R.com", "a\r.com", match},
        {safariRule, "a\\R.com", "a\n.com", noMatch},
        {safariRule, "ab\\Z", "ab", match},
        {safariRule, "a\\X.com", "a.com", uncompiled},
        {safariRule, "a\\x41.com", "aa.com", noMatch},
        {safariRule, "a\\t.com", "a\t.com", match},
        {safariRule, "a\\+.com", "a\\\\.com", match},
        {safariRule, "a\\[bc\\].com", "a\\c.com", match},
        {safariRule, "a\\[bc\\].com", "a\\d.com", noMatch},
        {safariRule, "a\\(b\\|c\\).com", "a\\c\\.com", match},
        {safariRule, "broken\\", "broken", uncompiled},
        {safariRule, "a\\p{l}.com", "ab.com", uncompiled},
        // Escapes the linear matcher does not read as ICU did: the rule does not compile and is
        // passed over. "\h" (horizontal space), "\b" and "\w" (ICU's Unicode words) and letters
        // ICU takes for themselves.
        {safariRule, "a\\Hb.com", "a b.com", uncompiled, match},
        {safariRule, "a\\b.com", "a.com", uncompiled, match},
        {safariRule, "a\\w.com", "ab.com", uncompiled, match},
        {safariRule, "a\\q.com", "aq.com", uncompiled, match},
    };
    for (const Row& row : rows) {
        const bool usage = row.producer == Producer::usageEntry;
        const shared::RegexCase letterCase = usage ? shared::RegexCase::insensitive : shared::RegexCase::sensitive;
        const std::string pattern =
            usage ? shared::entryRegexPattern(row.entry) : rulePattern(shared::localeLowerCased(row.entry));
        const shared::Regex linear = usage ? shared::Regex(pattern, letterCase) : WebsiteRule(row.entry).pattern.get();
        ASSERT_EQ(linear.pattern(), pattern);
        const std::string label = row.entry + " against " + row.input;
        EXPECT_EQ(name(linearOutcome(linear, row.input)), name(row.expected)) << label;
        EXPECT_EQ(name(icuOutcome(pattern, letterCase, row.input)), name(row.icu.value_or(row.expected))) << label;
    }
}

}  // namespace
}  // namespace stillmoor::appex
