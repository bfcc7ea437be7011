#include "shared/text_helpers.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace stillmoor::shared {

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

namespace {

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

enum class CanonicalForm { composed, decomposed };

// `text` in canonical composition or decomposition; absent for text that is not valid UTF-8 (or too
// long for ICU).
std::optional<icu::UnicodeString> normalized(std::string_view text, CanonicalForm form) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) || !isValidUtf8(text))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = form == CanonicalForm::composed ? icu::Normalizer2::getNFCInstance(status)
                                                                         : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString result = normalizer->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
    if (U_FAILURE(status)) return std::nullopt;
    return result;
}

std::optional<icu::UnicodeString> decomposed(std::string_view text) {
    return normalized(text, CanonicalForm::decomposed);
}

// Walks the user-perceived characters of UTF-8 text as byte ranges. `text` must outlive it.
class Characters {
public:
    explicit Characters(std::string_view text) : text_(text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_ = utext_openUTF8(nullptr, text.empty() ? "" : text.data(), static_cast<int64_t>(text.size()), &status);
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && utext_ && iterator_) iterator_->setText(utext_, status);
        ok_ = U_SUCCESS(status) && utext_ && iterator_;
    }
    ~Characters() {
        iterator_.reset();
        if (utext_) utext_close(utext_);
    }
    Characters(const Characters&) = delete;
    Characters& operator=(const Characters&) = delete;

    bool ok() const { return ok_; }

    // The next character, or absent at the end of the text.
    std::optional<std::string_view> next() {
        int32_t end = iterator_->next();
        if (end == icu::BreakIterator::DONE) return std::nullopt;
        auto piece = text_.substr(start_, static_cast<std::size_t>(end) - start_);
        start_ = static_cast<std::size_t>(end);
        return piece;
    }

    std::size_t start() const { return start_; }

private:
    std::string_view text_;
    UText* utext_ = nullptr;
    std::unique_ptr<icu::BreakIterator> iterator_;
    std::size_t start_ = 0;
    bool ok_ = false;
};

bool fitsIcu(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

bool startsWithByCharacters(std::string_view text, std::string_view prefix) {
    if (!fitsIcu(text) || !fitsIcu(prefix)) return text.starts_with(prefix);
    Characters textCharacters(text), prefixCharacters(prefix);
    if (!textCharacters.ok() || !prefixCharacters.ok()) return text.starts_with(prefix);
    for (;;) {
        auto p = prefixCharacters.next();
        if (!p) return true;
        auto t = textCharacters.next();
        if (!t || !textEquals(*t, *p)) return false;
    }
}

// Answers for the common case without ICU: an ASCII prefix over a text whose bytes stay ASCII up to
// the character after the prefix. Between two ASCII characters only CR LF forms one character.
// Absent when the text needs the full comparison (a non-ASCII character may be canonically equal to
// an ASCII one, such as the Kelvin sign to "K", and a combining mark may join the last character).
std::optional<bool> startsWithAscii(std::string_view text, std::string_view prefix) {
    std::size_t i = 0;
    for (; i < prefix.size(); ++i) {
        if (i == text.size()) return false;
        if (!isAsciiByte(text[i])) return std::nullopt;
        if (text[i] != prefix[i]) return false;
    }
    if (i == text.size()) return true;
    if (!isAsciiByte(text[i])) return std::nullopt;
    return !(i > 0 && prefix[i - 1] == '\r' && text[i] == '\n');
}

std::optional<std::size_t> firstIndexInAscii(std::string_view text, char c) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != c) continue;
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
        return i;
    }
    return std::nullopt;
}

// Magnitude of an out-of-range number: such a value lies above 1e308 or below 1e-323, so the
// order of magnitude of its digits and exponent tells which, without exactness.
bool beyondOne(std::string_view number, bool hexadecimal) {
    std::int64_t order = 0;
    std::size_t i = 0;
    bool seenPoint = false, seenDigit = false;
    for (; i < number.size(); ++i) {
        char c = number[i];
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        bool digit = hexadecimal ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        if (!digit) break;
        if (!seenPoint && (seenDigit || c != '0')) ++order;
        if (seenPoint && !seenDigit && c == '0') --order;
        if (c != '0') seenDigit = true;
    }
    std::int64_t exponent = 0;
    if (i + 1 < number.size()) {
        std::string_view digits = number.substr(i + 1);
        bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        for (char c : digits) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    return (hexadecimal ? order * 4 : order) + exponent > 0;
}

// Canonical composition as UTF-8; absent as for normalized.
std::optional<std::string> composed(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    auto result = normalized(text, CanonicalForm::composed);
    if (!result) return std::nullopt;
    std::string out;
    result->toUTF8String(out);
    return out;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    if (!fitsIcu(text) || !isValidUtf8(text)) {
        auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
        std::size_t begin = 0, end = text.size();
        while (begin < end && isSpace(text[begin])) ++begin;
        while (end > begin && isSpace(text[end - 1])) --end;
        return text.substr(begin, end - begin);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool precedesByCodePoints(std::string_view a, std::string_view b) {
    // Each text stands for itself once, composed or as it is, so that a sort by this order holds
    // together also where text that does not read is among the rest. UTF-8 keeps the order of code
    // points, so composed texts compare as bytes.
    const auto ca = composed(a);
    const auto cb = composed(b);
    return (ca ? std::string_view(*ca) : a) < (cb ? std::string_view(*cb) : b);
}

bool textEquals(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    auto da = decomposed(a);
    auto db = decomposed(b);
    return da && db && *da == *db;
}

bool startsWith(std::string_view text, Prefix prefix) {
    std::string_view p = prefix.text();
    if (isAscii(p)) {
        if (auto answer = startsWithAscii(text, p)) return *answer;
    }
    return startsWithByCharacters(text, p);
}

std::optional<std::size_t> firstIndexOfCharacter(std::string_view text, Character character) {
    std::string_view c = character.text();
    if (c.empty()) return std::nullopt;
    if (c.size() == 1 && isAsciiByte(c.front()) && isAscii(text)) return firstIndexInAscii(text, c.front());
    if (!fitsIcu(text)) return std::nullopt;
    Characters characters(text);
    if (!characters.ok()) return std::nullopt;
    for (;;) {
        std::size_t at = characters.start();
        auto piece = characters.next();
        if (!piece) return std::nullopt;
        if (textEquals(*piece, c)) return at;
    }
}

bool containsMatching(std::span<const std::string> list, std::string_view text) {
    return firstIndexOfString(list, text).has_value();
}

std::optional<std::size_t> firstIndexOfString(std::span<const std::string> list, std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (textEquals(list[i], text)) return i;
    }
    return std::nullopt;
}

std::optional<double> parseDouble(std::string_view text) {
    std::string_view number = text;
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    // What follows the sign must start the number itself: no second sign, no white space.
    if (number.empty() || number.front() == '+' || number.front() == '-') return std::nullopt;

    auto format = std::chars_format::general;
    if (number.size() >= 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
        number.remove_prefix(2);
        // "0x" must be followed by a hexadecimal mantissa (the C reader would stop after the "0").
        if (number.empty() || !(std::isxdigit(static_cast<unsigned char>(number.front())) || number.front() == '.'))
            return std::nullopt;
        format = std::chars_format::hex;
    }
    double value = 0;
    const char* end = number.data() + number.size();
    auto [stop, error] = std::from_chars(number.data(), end, value, format);
    if (stop != end) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        value = beyondOne(number, format == std::chars_format::hex) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace stillmoor::shared
