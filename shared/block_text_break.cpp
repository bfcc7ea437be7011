/*
 * Reads break texts into rule and record structures, and rewrites the state of random-text and
 * delay records when a break starts, stops or is reset. Every text is split at commas, and most
 * numeric fields are read as integer or 0. Records hold a state word at field 4 and the end of a
 * running break in the fields after it, from which runningEnd rebuilds a date. The start functions
 * compute that end with the local calendar and write it back through secondsStampOf.
 */
#include "shared/block_text_break.h"

#include <limits>
#include <vector>

#include "platform/local_calendar.h"
#include "shared/block_text.h"
#include "shared/block_text_stamps.h"
#include "shared/checked_arithmetic.h"

namespace stillmoor::shared {
namespace {

constexpr std::string_view kAllowancePrefix = "allowance,";
constexpr std::string_view kRewardPrefix = "reward,";
constexpr std::string_view kRandomTextPrefix = "randomText,";
constexpr std::string_view kDelayPrefix = "delay,";
constexpr std::string_view kSessionsPrefix = "sessions,";

// Rule records carry six fields after their word.
constexpr std::size_t kRuleFields = 7;
// The state sits in field 4; the end of a running break in fields 5 to 10.
constexpr std::size_t kStateField = 4;
constexpr std::size_t kStampField = 5;
constexpr std::size_t kRecordFields = 11;
constexpr std::size_t kRandomTextFields = 14;
// The start and the end of a delay break rebuild the text from its first four fields.
constexpr std::size_t kDelaySettingsFields = 4;

// On overflow the result is the limit with the product's sign: opposite signs mean a negative
// product, so 2^62 times -4 gives the minimum.
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

struct PeriodWords {
    bool rolling;   // an integer of 1 or more is a number of minutes
    bool schedule;  // "schedule" is a period of its own
};

// Fields `at` (period) and the three after it (weekday, hour, minute).
UsagePeriod readPeriod(const std::vector<std::string_view>& fields, std::size_t at, PeriodWords words) {
    UsagePeriod period;
    std::string_view word = fields[at];
    auto minutes = parseBlockInteger(word);
    if (words.rolling && minutes && *minutes >= 1) {
        period.kind = UsagePeriod::Kind::rolling;
        period.rollingMinutes = *minutes;
    } else if (word == "day") {
        period.kind = UsagePeriod::Kind::day;
    } else if (word == "week") {
        period.kind = UsagePeriod::Kind::week;
    } else if (word == "month") {
        period.kind = UsagePeriod::Kind::month;
    } else if (words.schedule && word == "schedule") {
        period.kind = UsagePeriod::Kind::schedule;
    } else {
        period.kind = UsagePeriod::Kind::sinceStart;
    }
    period.firstWeekday = blockIntegerOrZero(fields[at + 1]);
    period.hour = blockIntegerOrZero(fields[at + 2]);
    period.minute = blockIntegerOrZero(fields[at + 3]);
    return period;
}

// Seven fields are required so that readPeriod can index up to field 6 without checking bounds.
std::optional<std::vector<std::string_view>> ruleFields(std::string_view spec, std::string_view prefix) {
    if (!spec.starts_with(prefix)) return std::nullopt;
    auto fields = splitBlockText(spec);
    if (fields.size() < kRuleFields) return std::nullopt;
    return fields;
}

// A record needs only its state field here; runningEnd checks for all eleven fields before reading
// the stamp.
std::optional<std::vector<std::string_view>> recordFields(std::string_view spec, std::string_view prefix) {
    if (!spec.starts_with(prefix)) return std::nullopt;
    auto fields = splitBlockText(spec);
    if (fields.size() <= kStateField) return std::nullopt;
    return fields;
}

struct RunningEnd {
    Date end;
    std::int64_t second = 0;
};

// The end of a break whose state field reads `runningState`; its fields are "integer or 0".
std::optional<RunningEnd> runningEnd(const std::vector<std::string_view>& fields, std::string_view runningState) {
    // The state is compared before the field count, which recordFields made safe by ensuring field
    // 4 exists. A record with the running word but fewer than eleven fields reads as not running.
    if (fields[kStateField] != runningState || fields.size() < kRecordFields) return std::nullopt;
    auto end = secondsStampFromFields(fields, kStampField, true);
    if (!end) return std::nullopt;
    return RunningEnd{*end, blockIntegerOrZero(fields[10])};
}

// Fields 1 to 3 of a delay break, which the start and every reader take alike.
DelayBreak delaySettings(const std::vector<std::string_view>& fields) {
    DelayBreak record;
    record.countdown = blockIntegerOrZero(fields[1]);
    record.countdownUnit = std::string(fields[2]);
    record.breakMinutes = blockIntegerOrZero(fields[3]);
    return record;
}

}  // namespace

BreakKind breakKind(std::string_view spec) {
    if (spec.starts_with(kAllowancePrefix)) return BreakKind::allowance;
    if (spec.starts_with(kRewardPrefix)) return BreakKind::reward;
    if (spec.starts_with(kRandomTextPrefix)) return BreakKind::randomText;
    if (spec.starts_with(kDelayPrefix)) return BreakKind::delay;
    if (spec.starts_with(kSessionsPrefix)) return BreakKind::sessions;
    if (spec == kNoBreak) return BreakKind::none;
    if (spec.find(',') != std::string_view::npos) return BreakKind::pomodoro;
    return BreakKind::blockPeriodAllowance;
}

// Hours become minutes first and each step is checked, so an overflowing amount gives no budget
// rather than a wrapped value: 2 hours gives 2 × 60 × 60 = 7200 seconds.
std::optional<std::int64_t> AllowanceRule::budgetSeconds() const {
    auto minutes = inHours ? checkedProduct(amount, 60) : std::optional(amount);
    return minutes ? checkedProduct(*minutes, 60) : std::nullopt;
}

std::optional<AllowanceRule> readAllowance(std::string_view spec) {
    auto fields = ruleFields(spec, kAllowancePrefix);
    if (!fields) return std::nullopt;
    AllowanceRule rule;
    rule.amount = blockIntegerOrZero((*fields)[1]);
    // Only exactly "h" means hours; "H" or "hours" count as minutes.
    rule.inHours = (*fields)[2] == "h";
    rule.period = readPeriod(*fields, 3, {.rolling = true, .schedule = true});
    return rule;
}

std::optional<RewardRule> readReward(std::string_view spec) {
    auto fields = ruleFields(spec, kRewardPrefix);
    if (!fields) return std::nullopt;
    RewardRule rule;
    rule.earningMinutesPerUnit = blockIntegerOrZero((*fields)[1]);
    rule.earnedMinutesPerUnit = blockIntegerOrZero((*fields)[2]);
    rule.period = readPeriod(*fields, 3, {.rolling = false, .schedule = false});
    return rule;
}

std::optional<SessionRule> readSessions(std::string_view spec) {
    auto fields = ruleFields(spec, kSessionsPrefix);
    if (!fields) return std::nullopt;
    // Field 2 is the period and field 3 the longest session, the other way round from the
    // allowance's period and unit; the period's weekday, hour and minute follow in 4 to 6.
    SessionRule rule;
    rule.sessionsAllowed = blockIntegerOrZero((*fields)[1]);
    rule.longestSessionMinutes = blockIntegerOrZero((*fields)[3]);
    // The four period fields are gathered in readPeriod's order so that it reads them from index
    // 0.
    std::vector<std::string_view> period = {(*fields)[2], (*fields)[4], (*fields)[5], (*fields)[6]};
    rule.period = readPeriod(period, 0, {.rolling = true, .schedule = true});
    return rule;
}

std::optional<PomodoroRule> readPomodoro(std::string_view spec) {
    auto fields = splitBlockText(spec);
    if (fields.size() < 2) return std::nullopt;
    auto work = parseBlockInteger(fields[0]);
    auto rest = parseBlockInteger(fields[1]);
    if (!work || !rest) return std::nullopt;
    return PomodoroRule{*work, *rest};
}

std::optional<std::int64_t> readBlockPeriodAllowance(std::string_view spec) { return parseBlockInteger(spec); }

std::optional<RandomTextBreak> readRandomTextBreak(std::string_view spec) {
    auto fields = recordFields(spec, kRandomTextPrefix);
    if (!fields) return std::nullopt;
    RandomTextBreak record;
    record.lengthMinutes = blockIntegerOrZero((*fields)[2]);
    // Only field 2 is taken from the settings. The end is filled in only when the state is "break"
    // and a readable stamp is present; otherwise running stays false and the end keeps its
    // default.
    if (auto end = runningEnd(*fields, "break")) {
        record.running = true;
        record.end = end->end;
        record.endSecond = end->second;
    }
    return record;
}

std::int64_t DelayBreak::countdownSeconds() const {
    // Any other unit counts as seconds, so units "s" and "x" both leave a countdown of 5 as 5.
    // Minutes and hours saturate instead of overflowing.
    if (countdownUnit == "m") return saturatingMultiply(countdown, 60);
    if (countdownUnit == "h") return saturatingMultiply(countdown, 3600);
    return countdown;
}

std::optional<Date> DelayBreak::breakStart() const {
    // The minimum is excluded because negating it overflows int64. Adding the negated minutes
    // moves back from the end, and a date the calendar cannot form gives absent.
    if (!running || breakMinutes == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return platform::local_calendar::adding(end, -breakMinutes, CalendarUnit::minute);
}

std::optional<DelayBreak> readDelayBreak(std::string_view spec) {
    auto fields = recordFields(spec, kDelayPrefix);
    if (!fields) return std::nullopt;
    DelayBreak record = delaySettings(*fields);
    if (auto end = runningEnd(*fields, "delay")) {
        record.running = true;
        record.end = end->end;
        record.endSecond = end->second;
    }
    return record;
}

std::string resetBreakState(std::string_view spec) {
    auto fields = splitBlockText(spec);
    // Fields past the eleventh are kept as they are; a text too short to hold a stamp comes back
    // as it is, not padded.
    if (fields.size() < kRecordFields) return std::string(spec);
    fields[kStateField] = "none";
    for (std::size_t i = kStampField; i < kRecordFields; ++i) fields[i] = "0";
    return joinBlockText(fields);
}

std::string resetBreakStateIfTimed(std::string_view spec) {
    auto kind = breakKind(spec);
    if (kind == BreakKind::randomText || kind == BreakKind::delay) return resetBreakState(spec);
    return std::string(spec);
}

std::string withBreakStateOf(std::string_view parameters, std::string_view state) {
    auto kind = breakKind(parameters);
    // Both texts must be of the same timed kind, so a delay state is never copied into a
    // random-text record or into any other break.
    if ((kind != BreakKind::randomText && kind != BreakKind::delay) || breakKind(state) != kind) {
        return std::string(parameters);
    }
    auto fields = splitBlockText(parameters);
    auto stateFields = splitBlockText(state);
    if (fields.size() < kRecordFields || stateFields.size() < kRecordFields) return std::string(parameters);
    // Only the state and the six end fields move; the settings in fields 1 to 3 and anything past
    // field 10 stay from `parameters`.
    for (std::size_t i = kStateField; i < kRecordFields; ++i) fields[i] = stateFields[i];
    return joinBlockText(fields);
}

std::optional<std::string> startedRandomTextBreak(std::string_view spec, Date now) {
    if (!spec.starts_with(kRandomTextPrefix)) return std::nullopt;
    auto fields = splitBlockText(spec, ',', kRandomTextFields);
    if (fields.size() < kRandomTextFields) return std::nullopt;
    // Field 2 is read as integer or 0, so an unreadable length starts a break that ends at `now`
    // and is written back as "0".
    std::int64_t minutes = blockIntegerOrZero(fields[2]);
    auto end = platform::local_calendar::adding(now, minutes, CalendarUnit::minute);
    if (!end) return std::nullopt;
    std::string length = plainDecimal(minutes);
    std::string stamp = secondsStampOf(*end);
    // The state and the stamp take the place of fields 4 to 10, the stamp carrying its own commas.
    // Fields 11 and 12, and the remainder held in the last view, follow unchanged.
    return joinBlockText({fields[0], fields[1], length, fields[3], "break", stamp, fields[11], fields[12], fields[13]});
}

std::optional<std::string> stoppedRandomTextBreak(std::string_view spec) {
    if (!spec.starts_with(kRandomTextPrefix)) return std::nullopt;
    auto fields = splitBlockText(spec, ',', kRandomTextFields);
    if (fields.size() < kRandomTextFields) return std::nullopt;
    return joinBlockText(
        {fields[0], fields[1], fields[2], fields[3], "none", kClearedSecondsStamp, fields[11], fields[12], fields[13]});
}

std::optional<std::string> startedDelayBreak(std::string_view spec, Date now) {
    if (!spec.starts_with(kDelayPrefix)) return std::nullopt;
    auto fields = splitBlockText(spec);
    if (fields.size() < kDelaySettingsFields) return std::nullopt;
    DelayBreak record = delaySettings(fields);
    // The break begins after the countdown in seconds, and the end adds the break minutes on top.
    // For example, a countdown of 2 in "m" with 10 break minutes, started at 12:00:00, gives an
    // end of 12:12:00.
    auto breakBegins = platform::local_calendar::adding(now, record.countdownSeconds(), CalendarUnit::second);
    if (!breakBegins) return std::nullopt;
    auto end = platform::local_calendar::adding(*breakBegins, record.breakMinutes, CalendarUnit::minute);
    if (!end) return std::nullopt;
    std::string countdown = plainDecimal(record.countdown);
    std::string length = plainDecimal(record.breakMinutes);
    std::string stamp = secondsStampOf(*end);
    // The unit in field 2 is kept as written, while the countdown and the length are rewritten as
    // plain decimals; every field after the third is replaced by the state and the stamp.
    return joinBlockText({"delay", countdown, fields[2], length, "delay", stamp});
}

std::optional<std::string> stoppedDelayBreak(std::string_view spec) {
    if (!spec.starts_with(kDelayPrefix)) return std::nullopt;
    auto fields = splitBlockText(spec);
    if (fields.size() < kDelaySettingsFields) return std::nullopt;
    // Unlike the start, fields 1 to 3 are copied as text, without being read as integers.
    return joinBlockText({"delay", fields[1], fields[2], fields[3], "none", kClearedSecondsStamp});
}

}  // namespace stillmoor::shared
