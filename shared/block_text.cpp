/*
 * Splits and joins comma texts and reads their fields as integers, minute lists and weekday
 * digits. Splitting returns views into the caller's text, so the fields live only as long as that
 * text does. Integer reading checks the sign and the first digit itself, then lets from_chars
 * parse the whole field and reports overflow either as absent or as a limit.
 */
#include "shared/block_text.h"

#include <charconv>
#include <limits>

namespace stillmoor::shared {

std::vector<std::string_view> splitBlockText(std::string_view text, char separator, std::size_t maxFields) {
    std::vector<std::string_view> fields;
    // A limit of zero is taken as one, so the whole text comes back as a single field.
    if (maxFields == 0) maxFields = 1;
    // Stops one field short of the limit so that the last pushed field takes the remainder: with
    // maxFields 3, "a,b,c,d" gives "a", "b", "c,d".
    while (fields.size() + 1 < maxFields) {
        auto at = text.find(separator);
        if (at == std::string_view::npos) break;
        fields.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    fields.push_back(text);
    return fields;
}

std::string joinBlockText(const std::vector<std::string_view>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += ',';
        text += fields[i];
    }
    return text;
}

namespace {

// The field read whole; beyond the range, the nearest end of it when `saturating`, else nothing.
std::optional<std::int64_t> readInteger(std::string_view field, bool saturating) {
    std::string_view digits = field;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // from_chars takes neither a "+" nor a lone sign, and must not see a second sign.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    // Only a "+" is dropped; a "-" stays in the field for from_chars to read as the sign.
    if (field.front() == '+') field.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Any byte left unparsed rejects the field, a second sign included: "12x" and "1-2" both give
    // nothing.
    if (end != field.data() + field.size()) return std::nullopt;
    // On overflow from_chars still consumes every digit, so the end check above passes and the
    // remaining sign picks the limit: "-99999999999999999999" gives the minimum.
    if (error == std::errc::result_out_of_range && saturating)
        return field.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    if (error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> parseBlockInteger(std::string_view field) { return readInteger(field, false); }

std::optional<std::int64_t> parseSaturatingInteger(std::string_view field) { return readInteger(field, true); }

std::int64_t blockIntegerOrZero(std::string_view field) { return parseBlockInteger(field).value_or(0); }

std::string_view fieldAt(const std::vector<std::string_view>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string_view{};
}

std::string plainDecimal(std::int64_t value) { return std::to_string(value); }

std::vector<std::int64_t> readMinuteList(std::string_view text) {
    std::vector<std::int64_t> minutes;
    for (auto item : splitBlockText(text)) {
        if (auto value = parseBlockInteger(item)) minutes.push_back(*value);
    }
    return minutes;
}

std::vector<std::int64_t> readPositiveMinuteList(std::string_view text) {
    std::vector<std::int64_t> minutes;
    for (auto value : readMinuteList(text)) {
        if (value >= 1) minutes.push_back(value);
    }
    return minutes;
}

std::vector<int> weekdayDigits(std::string_view text) {
    std::vector<int> days;
    // Works byte by byte, so any byte that is not an ASCII digit is skipped, whatever encoding it
    // belongs to.
    for (char c : text) {
        if (c >= '0' && c <= '9') days.push_back(c - '0');
    }
    return days;
}

}  // namespace stillmoor::shared
