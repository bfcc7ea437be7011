/*
 * Runs ICU-syntax regular expressions on RE2 by translating each pattern into RE2 syntax, refusing
 * anything the two would read differently. The translation is then compiled without captures under
 * a memory budget. For case-insensitive expressions, both the translated literals and the input
 * text are in full case folding, so matching compares foldings on both sides. RegexInput prepares
 * a text once per letter case. Regex::test matches only an input made for its own case. LazyRegex
 * defers compiling until the first get, and every copy shares the result.
 */
#include "shared/regex.h"

#include <limits>

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "shared/text_helpers.h"

namespace stillmoor::shared {
namespace {

// ICU's line terminators, which its "." does not match and before which, at the very end of the
// text, its "$" matches too.
constexpr std::string_view kLineCharacter = R"([^\n-\r\x{85}\x{2028}\x{2029}])";
// ICU's "$" without multiline mode: at most one terminator, with "\r\n" read as one, then the true
// end. RE2's own "$" matches only at the very end.
constexpr std::string_view kTextEnd = R"((?:\r\n|[\n-\r\x{85}\x{2028}\x{2029}])?\z)";
constexpr std::string_view kLineTerminator = R"([\n-\r\x{85}\x{2028}\x{2029}])";
// ICU's "\d" is every decimal digit, its "\s" the White_Space property.
constexpr std::string_view kDigit = R"(\p{Nd})";
constexpr std::string_view kNotDigit = R"(\P{Nd})";
// "\t-\r" spans tab through carriage return; "\p{Z}" adds the separators, the plain space among
// them.
constexpr std::string_view kSpace = R"([\t-\r\x{85}\p{Z}])";
constexpr std::string_view kNotSpace = R"([^\t-\r\x{85}\p{Z}])";

// UnicodeString lengths are int32_t, so a longer text cannot be converted at all.
bool fitsUnicodeString(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

// Call only on text that fitsUnicodeString accepts, or the length cast overflows. fromUTF8 reads
// ill-formed sequences as U+FFFD.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool isAsciiLetterOrDigit(UChar32 c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(UChar32 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Surrogates are excluded, so an escape can never name half of a UTF-16 pair.
bool isScalarValue(UChar32 c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Only ASCII letters and digits are written as they are. Every other character becomes a braced
// hex escape, so RE2 can never read it as syntax. For example, '+' becomes \x{2B}, and 0 becomes
// \x{0} because the loop runs at least once.
void appendCharacter(std::string& out, UChar32 c) {
    if (c < 0x80 && isAsciiLetterOrDigit(c)) {
        out += static_cast<char>(c);
        return;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (UChar32 rest = c; rest != 0 || hex.empty(); rest >>= 4) hex.insert(hex.begin(), kDigits[rest & 0xF]);
    out += "\\x{" + hex + "}";
}

// An ICU pattern in the syntax of the linear matcher, read alike; absent for what the two would
// read differently or ICU would refuse.
class Translation {
public:
    // Keeps a reference to `pattern`, which must outlive the object. run() moves its output out,
    // so it is meant to be called once.
    Translation(const icu::UnicodeString& pattern, RegexCase letterCase) : pattern_(pattern), case_(letterCase) {}

    // Any refused step ends with no result, and so does a group left open, as in "(a".
    std::optional<std::string> run() {
        while (!atEnd()) {
            if (!step()) return std::nullopt;
        }
        if (depth_ != 0) return std::nullopt;
        return std::move(out_);
    }

private:
    // What an escape stands for: a character, or a piece of the linear syntax.
    struct Escaped {
        // -1 means the escape is not a single character and `piece` is written instead.
        UChar32 character = -1;
        std::string_view piece;
        // False for the assertions \z and \A, so a quantifier after them is refused.
        bool repeatable = true;
    };

    bool atEnd() const { return at_ >= pattern_.length(); }
    UChar32 peek() const { return pattern_.char32At(at_); }
    // Advances by a whole code point, so a surrogate pair is read as one character.
    UChar32 next() {
        const UChar32 c = pattern_.char32At(at_);
        at_ = pattern_.moveIndex32(at_, 1);
        return c;
    }
    bool accept(UChar32 c) {
        if (atEnd() || peek() != c) return false;
        next();
        return true;
    }

    // A character of the pattern, in its full case folding when letters match their other case.
    void literal(UChar32 c) {
        // Insensitive literals are folded because RegexInput folds the input too. A fold into
        // several characters, such as "ß" into "ss", is grouped so that a following quantifier
        // repeats the whole fold.
        if (case_ == RegexCase::sensitive) return appendCharacter(out_, c);
        if (c < 0x80) return appendCharacter(out_, c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        icu::UnicodeString folded(c);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        const bool several = folded.countChar32() > 1;
        if (several) out_ += "(?:";
        for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1))
            appendCharacter(out_, folded.char32At(i));
        if (several) out_ += ")";
    }

    // Writes a piece that a quantifier may follow.
    void atom(std::string_view piece) {
        out_ += piece;
        repeatable_ = true;
    }

    // Translates one pattern character. Every case sets repeatable_, which records whether the
    // output just written may take a quantifier.
    bool step() {
        const UChar32 c = next();
        switch (c) {
            case '\\': {
                const auto escaped = escape();
                if (!escaped) return false;
                if (escaped->character >= 0) {
                    literal(escaped->character);
                } else {
                    out_ += escaped->piece;
                }
                // Literal escapes are repeatable. The escape's own flag turns this off for \z and
                // \A.
                repeatable_ = escaped->repeatable;
                return true;
            }
            case '.':
                atom(kLineCharacter);
                return true;
            case '^':
                // An assertion, so repeatable_ goes false and "^*" is refused.
                out_ += "^";
                repeatable_ = false;
                return true;
            case '$':
                out_ += kTextEnd;
                repeatable_ = false;
                return true;
            case '(':
                // Only plain and non-capturing groups: "(?" opens look-around, flags or names.
                if (accept('?') && !accept(':')) return false;
                // Both kinds of group are written as non-capturing. repeatable_ goes false, so
                // "(*" is refused.
                out_ += "(?:";
                ++depth_;
                repeatable_ = false;
                return true;
            case ')':
                // An unmatched ")" is refused.
                if (depth_ == 0) return false;
                --depth_;
                // A closed group is repeatable, so "(ab)+" repeats the whole group.
                atom(")");
                return true;
            case '|':
                out_ += "|";
                repeatable_ = false;
                return true;
            case '*':
            case '+':
            case '?': {
                const char quantifier[] = {static_cast<char>(c), '\0'};
                return repetition(quantifier);
            }
            case '{':
                // A "{" that does not begin a complete interval is refused rather than taken
                // literally.
                return interval();
            case '[':
                if (!set()) return false;
                repeatable_ = true;
                return true;
            // ICU refuses a lone "}".
            case '}':
                return false;
            default:
                literal(c);
                repeatable_ = true;
                return true;
        }
    }

    // A repetition of what precedes it, lazy or not; possessive ones can fail where others match.
    bool repetition(std::string_view quantifier) {
        // Refuses a quantifier with nothing repeatable before it, as in "a**" or "|+". The lazy
        // mark of "a*?" is kept, and a following "+" (possessive, as in "a*+") is refused.
        // Afterwards repeatable_ is false, so quantifiers cannot stack.
        if (!repeatable_) return false;
        out_ += quantifier;
        if (accept('?')) out_ += "?";
        if (!atEnd() && peek() == '+') return false;
        repeatable_ = false;
        return true;
    }

    // Reads decimal digits and refuses a value past 100000. This check also keeps value * 10
    // within 32 bits. Having no digits refuses too, so "{}" and "{,3}" are refused.
    std::optional<std::uint32_t> number() {
        std::uint32_t value = 0;
        bool any = false;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(next() - '0');
            if (value > 100000) return std::nullopt;
            any = true;
        }
        if (!any) return std::nullopt;
        return value;
    }

    // "{n}", "{n,}" or "{n,m}", as both read it.
    bool interval() {
        const auto low = number();
        if (!low) return false;
        std::string quantifier = "{" + std::to_string(*low);
        if (accept(',')) {
            quantifier += ",";
            // A comma followed directly by "}" leaves the upper bound open: "{3,}" is kept as
            // written.
            if (!atEnd() && peek() != '}') {
                const auto high = number();
                // A reversed interval such as "{5,2}" is refused.
                if (!high || *high < *low) return false;
                quantifier += std::to_string(*high);
            }
        }
        if (!accept('}')) return false;
        return repetition(quantifier + "}");
    }

    std::optional<UChar32> hex(int fewest, int most) {
        UChar32 value = 0;
        int digits = 0;
        while (digits < most && !atEnd() && hexValue(peek()) >= 0) {
            value = value * 16 + hexValue(next());
            ++digits;
        }
        if (digits < fewest || !isScalarValue(value)) return std::nullopt;
        return value;
    }

    // After a backslash.
    std::optional<Escaped> escape() {
        // A backslash at the very end of the pattern is refused.
        if (atEnd()) return std::nullopt;
        const UChar32 c = next();
        Escaped escaped;
        switch (c) {
            case 'a':
                escaped.character = 0x07;
                return escaped;
            case 'e':
                escaped.character = 0x1B;
                return escaped;
            case 'f':
                escaped.character = 0x0C;
                return escaped;
            case 'n':
                escaped.character = 0x0A;
                return escaped;
            case 'r':
                escaped.character = 0x0D;
                return escaped;
            case 't':
                escaped.character = 0x09;
                return escaped;
            case 'u':
            case 'U': {
                const auto value = hex(c == 'u' ? 4 : 8, c == 'u' ? 4 : 8);
                if (!value) return std::nullopt;
                escaped.character = *value;
                return escaped;
            }
            case 'x': {
                // The braced form takes one to eight digits and must close; the bare form takes
                // one or two.
                const bool braces = accept('{');
                const auto value = hex(1, braces ? 8 : 2);
                if (!value || (braces && !accept('}'))) return std::nullopt;
                escaped.character = *value;
                return escaped;
            }
            case 'd':
                // Class pieces leave `character` at -1, so step writes them verbatim instead of
                // folding them.
                escaped.piece = kDigit;
                return escaped;
            case 'D':
                escaped.piece = kNotDigit;
                return escaped;
            case 's':
                escaped.piece = kSpace;
                return escaped;
            case 'S':
                escaped.piece = kNotSpace;
                return escaped;
            case 'v':
                escaped.piece = kLineTerminator;
                return escaped;
            case 'V':
                escaped.piece = kLineCharacter;
                return escaped;
            case 'z':
                escaped.piece = "\\z";
                escaped.repeatable = false;
                return escaped;
            case 'A':
                escaped.piece = "\\A";
                escaped.repeatable = false;
                return escaped;
            default:
                // Other letters and digits are classes, assertions or references the two read
                // differently, or letters only ICU takes for themselves; the rest stand for
                // themselves in both.
                if (c < 0x80 && isAsciiLetterOrDigit(c)) return std::nullopt;
                // Punctuation and non-ASCII characters stand for themselves. So "\." is a literal
                // dot, which literal() writes as \x{2E}.
                escaped.character = c;
                return escaped;
        }
    }

    // A character of a set: plain, or escaped as outside one.
    std::optional<UChar32> setCharacter() {
        // Only single characters are allowed, since each may end a range. Class escapes such as \d
        // inside a set are refused.
        if (atEnd()) return std::nullopt;
        const UChar32 c = next();
        if (c == '\\') {
            const auto escaped = escape();
            if (!escaped || escaped->character < 0) return std::nullopt;
            return escaped->character;
        }
        // Nested sets, operators and ranges without a start read differently in ICU's sets.
        if (c == '[' || c == ']' || c == '-' || c == '&' || c == '{' || c == '}' || u_isWhitespace(c) || c == 0x20 ||
            c == 0x85 || c == 0x200E || c == 0x200F)
            return std::nullopt;
        return c;
    }

    // After "[": characters and ranges of characters, possibly negated. Letters would need their
    // case closures, so sets are read only where case counts.
    bool set() {
        // Insensitive patterns refuse every set, and with it the whole pattern.
        if (case_ == RegexCase::insensitive) return false;
        out_ += "[";
        // A leading "^" negates the set in both syntaxes.
        if (accept('^')) out_ += "^";
        // "[:" opens a named class.
        if (!atEnd() && peek() == ':') return false;
        bool any = false;
        // A pattern that ends inside the set is refused through setCharacter. The empty set "[]"
        // is refused through `any`, so the two syntaxes' different readings of a leading "]" never
        // come up.
        while (!accept(']')) {
            const auto low = setCharacter();
            if (!low) return false;
            appendCharacter(out_, *low);
            if (accept('-')) {
                const auto high = setCharacter();
                // A reversed range such as "z-a" is refused.
                if (!high || *high < *low) return false;
                out_ += "-";
                appendCharacter(out_, *high);
            }
            any = true;
        }
        out_ += "]";
        return any;
    }

    // A reference, so the translated pattern must outlive the Translation.
    const icu::UnicodeString& pattern_;
    RegexCase case_;
    // An index in UTF-16 units into pattern_.
    int32_t at_ = 0;
    // The number of groups opened and not yet closed; run() refuses when it is not zero at the
    // end.
    int depth_ = 0;
    // Starts false, so a quantifier at the very start of a pattern is refused.
    bool repeatable_ = false;
    std::string out_;
};

}  // namespace

RegexInput::RegexInput(std::string_view text, RegexCase letterCase) : text_(text), case_(letterCase) {
    // Sensitive input that is valid UTF-8 stays a view of the caller's text. A text too long for a
    // UnicodeString is also kept as it stands, unfolded.
    if (!fitsUnicodeString(text) || (letterCase == RegexCase::sensitive && isValidUtf8(text))) return;
    icu::UnicodeString read = unicode(text);
    // Insensitive input is always folded, valid or not, to match the folded literals of the
    // translation.
    if (letterCase == RegexCase::insensitive) read.foldCase(U_FOLD_CASE_DEFAULT);
    read.toUTF8String(owned_);
    // text_ now views this object's own owned_, which is why copying is deleted: a copy would
    // still view the original's buffer.
    text_ = owned_;
}

// expression_ stays null when the pattern is over the budget, cannot be translated, or is rejected
// by RE2. compiled() is then false, and test finds nothing.
Regex::Regex(std::string_view pattern, RegexCase letterCase) : pattern_(pattern), case_(letterCase) {
    // The compiled form keeps the pattern too.
    if (pattern.size() > static_cast<std::size_t>(kMemoryBudget)) return;
    // The budget of 2 << 20 (2097152 bytes) is far below the int32_t limit, so the conversion
    // cannot overflow.
    const icu::UnicodeString read = unicode(pattern);
    const auto linear = Translation(read, letterCase).run();
    if (!linear) return;
    re2::RE2::Options options;
    // Errors are not logged, so a rejected pattern only leaves the expression uncompiled.
    options.set_log_errors(false);
    options.set_max_mem(kMemoryBudget);
    // The translation opens no capturing groups, and this keeps RE2 from tracking any.
    options.set_never_capture(true);
    // A pointer to const, so copies of a Regex share one compiled form.
    auto expression = std::make_shared<const re2::RE2>(re2::StringPiece(linear->data(), linear->size()), options);
    if (expression->ok()) expression_ = std::move(expression);
}

bool Regex::test(const RegexInput& input) const {
    // An input of the other case is refused, rather than matching folded text against an unfolded
    // pattern or the reverse.
    if (!expression_ || input.letterCase() != case_) return false;
    // PartialMatch looks for a match anywhere in the text, not only across all of it.
    return re2::RE2::PartialMatch(re2::StringPiece(input.text().data(), input.text().size()), *expression_);
}

// State lives on the heap because a once_flag cannot be copied. Copies of a LazyRegex share both
// the flag and the compiled Regex.
LazyRegex::LazyRegex(std::string pattern, RegexCase letterCase) : state_(std::make_shared<State>()) {
    state_->pattern = std::move(pattern);
    state_->letterCase = letterCase;
}

const Regex& LazyRegex::get() const {
    // The first get from any thread compiles. Callers racing it wait, and every later call returns
    // the same Regex.
    std::call_once(state_->once, [this] { state_->regex.emplace(state_->pattern, state_->letterCase); });
    return *state_->regex;
}

}  // namespace stillmoor::shared
