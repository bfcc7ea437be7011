#include "app/ui/tray_text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/local_calendar.h"
#include "shared/block_text_names.h"
#include "shared/lock_holds.h"

namespace stillmoor::ui {
namespace {

// The page's own reading of a number of text: whitespace around it ignored, empty as 0, and
// nothing for what is no finite decimal number.
std::optional<double> pageNumber(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return 0.0;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A number as the page prints it: whole numbers without a fraction.
std::string numberText(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e21) {
        char digits[32];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0);
        if (error == std::errc()) return std::string(digits, end);
    }
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return error == std::errc() ? std::string(digits, end) : std::string();
}

std::string durationText(double seconds) {
    const std::string sign = seconds < 0 ? "\u2212" : "";
    const double minutes = std::floor(std::fabs(seconds) / 60);
    if (minutes >= 60)
        return sign + numberText(std::floor(minutes / 60)) + " h " + numberText(std::fmod(minutes, 60)) + " min";
    return sign + numberText(minutes) + " min";
}

bool allDigits(std::string_view field) {
    if (field.starts_with('+') || field.starts_with('-')) field.remove_prefix(1);
    return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A date stamp ("2026,3,7,9,5") as local time; none when it does not read as one. Years 0 to 99
// are taken as 1900 to 1999, as the page's calendar takes them.
std::optional<Date> stampTime(std::string_view text) {
    std::array<std::int64_t, 5> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto comma = text.find(',');
        const auto field = text.substr(0, comma);
        if (!allDigits(field)) return std::nullopt;
        auto digits = field.starts_with('+') ? field.substr(1) : field;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), fields[i]).ec != std::errc())
            return std::nullopt;
        if (comma == std::string_view::npos && i + 1 < fields.size()) return std::nullopt;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    auto [year, month, day, hour, minute] = fields;
    if (year >= 0 && year <= 99) year += 1900;
    // Beyond what the page's calendar can hold.
    constexpr std::int64_t kFarthestYear = 275'000;
    if (std::llabs(year) > kFarthestYear || std::llabs(month) > kFarthestYear * 12 ||
        std::llabs(day) > kFarthestYear * 366 || std::llabs(hour) > kFarthestYear * 366 * 24 ||
        std::llabs(minute) > kFarthestYear * 366 * 24 * 60)
        return std::nullopt;
    return platform::local_calendar::date(year, month, day, hour, minute);
}

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// When the block's timed lock (a device block's timed period) ends; none when it has none ahead.
std::optional<Date> timedEnd(const shared::Block& block, Date now) {
    const std::string& text = contains(block.timer, ',') ? block.timer : block.lock;
    if (block.enabled != "true" || !contains(text, ',') || text.starts_with("delay") || text.starts_with("schedule"))
        return std::nullopt;
    auto end = stampTime(text);
    if (!end || !(*end > now)) return std::nullopt;
    return end;
}

bool countsSessions(const shared::Block& block) {
    if (block.breaks.starts_with("sessions,")) return true;
    return std::any_of(block.schedule.begin(), block.schedule.end(),
                       [](const shared::Schedule& entry) { return entry.breaks.starts_with("sessions,"); });
}

std::string allowanceText(const std::string& name, const shared::Block& block, const stats::Allowances& allowances) {
    auto left = allowances.find(name);
    if (left == allowances.end()) return {};
    auto value = pageNumber(left->second);
    if (!value) return {};
    if (countsSessions(block)) return numberText(*value) + (*value == 1 ? " session" : " sessions");
    return durationText(*value);
}

// The block names in the order the page lists them: the user's language's alphabetical order.
std::vector<std::string> listedNames(const shared::Settings& settings) {
    std::vector<std::string> names;
    for (const auto& [name, block] : settings.blocks) names.push_back(name);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) return names;
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        UErrorCode compared = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, compared) == UCOL_LESS;
    });
    return names;
}

}  // namespace

std::string trayText(const shared::Settings* settings, const stats::Allowances& allowances, Date now) {
    if (!settings) return {};
    std::string lines;
    for (const auto& name : listedNames(*settings)) {
        const auto& block = settings->blocks.at(name);
        if (block.enabled != "true") continue;
        std::vector<std::string> parts;
        if (auto end = timedEnd(block, now)) {
            parts.push_back("locked for " + durationText(std::ceil(end->secondsSince(now) / 60) * 60));
        } else if (shared::lockHolds(block, now)) {
            parts.push_back("locked");
        }
        if (auto allowance = allowanceText(name, block, allowances); !allowance.empty())
            parts.push_back(allowance + " of allowance left");
        std::string line(shared::displayBlockName(name));
        if (parts.empty()) {
            line += ": running";
        } else {
            line += ": " + parts[0];
            for (std::size_t i = 1; i < parts.size(); ++i) line += ", " + parts[i];
        }
        lines += (lines.empty() ? "" : "\n") + line;
    }
    return "Stillmoor Blocker\n" + (lines.empty() ? std::string("No block is running.") : lines);
}

}  // namespace stillmoor::ui
