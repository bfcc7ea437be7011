/*
 * Converts between Date values and the comma-separated local-time stamps kept in block fields.
 * Every reader goes through dateFromFields, which reads a run of fields as integers and passes six
 * components to the local calendar; every writer goes through stampOf. readPauseStamp and
 * readScheduleTime build small records from such fields.
 */
#include "shared/block_text_stamps.h"

#include <array>

#include "platform/local_calendar.h"
#include "shared/block_text.h"

namespace stillmoor::shared {
namespace {

std::optional<Date> dateFromFields(const std::vector<std::string_view>& fields, std::size_t first, std::size_t count,
                                   bool zeroForNonInteger) {
    // A missing field gives no date, while extra fields past the run are ignored.
    if (fields.size() < first + count) return std::nullopt;
    // Components beyond count stay 0, so a five-field dateStamp reads with second 0.
    std::array<std::int64_t, 6> values{};
    for (std::size_t i = 0; i < count; ++i) {
        auto value = parseBlockInteger(fields[first + i]);
        // With the zero option, a field such as "x" counts as 0 instead of failing the read.
        if (!value && !zeroForNonInteger) return std::nullopt;
        values[i] = value.value_or(0);
    }
    return platform::local_calendar::date(values[0], values[1], values[2], values[3], values[4], values[5]);
}

std::string stampOf(Date date, bool withSecond) {
    auto c = platform::local_calendar::components(date);
    std::string text = plainDecimal(c.year) + ',' + plainDecimal(c.month) + ',' + plainDecimal(c.day) + ',' +
                       plainDecimal(c.hour) + ',' + plainDecimal(c.minute);
    // 9:05:30 is written "…,9,5" as a dateStamp and "…,9,5,30" as a seconds stamp.
    if (withSecond) text += ',' + plainDecimal(c.second);
    return text;
}

}  // namespace

std::optional<Date> readDateStamp(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return dateFromFields(splitBlockText(text), 0, 5, false);
}

std::string dateStampOf(Date date) { return stampOf(date, false); }

std::optional<Date> readSecondsStamp(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return dateFromFields(splitBlockText(text), 0, 6, false);
}

std::string secondsStampOf(Date date) { return stampOf(date, true); }

std::optional<Date> secondsStampFromFields(const std::vector<std::string_view>& fields, std::size_t first,
                                           bool zeroForNonInteger) {
    return dateFromFields(fields, first, 6, zeroForNonInteger);
}

PauseStamp readPauseStamp(std::string_view text) {
    PauseStamp pause;
    // Only the exact text "false" means not paused.
    if (text == kNotPaused) return pause;
    // A text with no comma is reported as other text, not as malformed.
    if (text.find(',') == std::string_view::npos) {
        pause.kind = PauseStamp::Kind::otherText;
        return pause;
    }
    auto fields = splitBlockText(text);
    auto end = secondsStampFromFields(fields, 0, false);
    if (!end) {
        pause.kind = PauseStamp::Kind::malformed;
        return pause;
    }
    pause.kind = PauseStamp::Kind::running;
    pause.end = *end;
    // This read cannot fail, because the stamp above read, which required field 5 to be an
    // integer.
    pause.endSecond = *parseBlockInteger(fields[5]);
    return pause;
}

std::optional<ScheduleTime> readScheduleTime(std::string_view text) {
    auto fields = splitBlockText(text);
    // Fields after the third are ignored, and values are not range-checked.
    if (fields.size() < 3) return std::nullopt;
    auto day = parseBlockInteger(fields[0]);
    auto hour = parseBlockInteger(fields[1]);
    auto minute = parseBlockInteger(fields[2]);
    if (!day || !hour || !minute) return std::nullopt;
    return ScheduleTime{*day, *hour, *minute};
}

}  // namespace stillmoor::shared
