/*
 * Builds the status item's tool tip from the settings document, the allowances and the current
 * time, in the settings page's wording. trayText walks the switched-on blocks in page order and
 * reads each one's lock. It phrases the lock's end with endTimeText and the allowance with
 * allowanceText, which reads the stored text with pageNumber and prints it with numberText. The
 * parts are joined with commas, and a block with no part reads "running".
 */
#include "app/ui/tray_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/local_calendar.h"
#include "shared/block_order.h"
#include "shared/block_text_names.h"
#include "shared/lock_holds.h"

namespace stillmoor::ui {
namespace {

// The page's own reading of a number of text: whitespace around it ignored, empty as 0, and
// nothing for what is no finite decimal number.
std::optional<double> pageNumber(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    // Text that is empty or only whitespace reads as 0, not as nothing.
    if (first == std::string_view::npos) return 0.0;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    // std::from_chars takes no leading '+', so it is dropped first: "+5" reads as 5.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing bytes ("5x"), a failed parse, and infinite or NaN values all give nothing.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A number as the page prints it: whole numbers without a fraction.
std::string numberText(double value) {
    // Whole values below 1e21 print in fixed form with no fraction, so 1e20 gives its 21 digits
    // rather than an exponent; 21 digits and a sign fit in 32 bytes.
    if (value == std::floor(value) && std::fabs(value) < 1e21) {
        char digits[32];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0);
        if (error == std::errc()) return std::string(digits, end);
    }
    char digits[64];
    // Everything else takes the shortest round-trip form, e.g. 2.5 gives "2.5"; a failed
    // conversion gives an empty string.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return error == std::errc() ? std::string(digits, end) : std::string();
}

std::string durationText(double seconds) {
    // A negative duration gets a U+2212 minus and the magnitude is floored to whole minutes: -3725
    // s is 62 min, shown as "−1 h 2 min".
    const std::string sign = seconds < 0 ? "\u2212" : "";
    const double minutes = std::floor(std::fabs(seconds) / 60);
    if (minutes >= 60)
        return sign + numberText(std::floor(minutes / 60)) + " h " + numberText(std::fmod(minutes, 60)) + " min";
    return sign + numberText(minutes) + " min";
}

bool countsSessions(const shared::Block& block) {
    // A block counts sessions when its own breaks, or any schedule entry's breaks, start with
    // "sessions,".
    if (block.breaks.starts_with("sessions,")) return true;
    return std::any_of(block.schedule.begin(), block.schedule.end(),
                       [](const shared::Schedule& entry) { return entry.breaks.starts_with("sessions,"); });
}

std::string allowanceText(const std::string& name, const shared::Block& block, const stats::Allowances& allowances) {
    auto left = allowances.find(name);
    // A block with no allowance entry, or one whose text is no number, adds no allowance part.
    if (left == allowances.end()) return {};
    auto value = pageNumber(left->second);
    if (!value) return {};
    if (countsSessions(block)) return numberText(*value) + (*value == 1 ? " session" : " sessions");
    return durationText(*value);
}

// Pads 0 to 9 to two digits; negative numbers stay unpadded.
std::string twoDigits(int number) { return (number < 10 && number >= 0 ? "0" : "") + std::to_string(number); }

// A lock's end as the page writes it: "2026-03-07 21:05" on the 24-hour clock, "2026-03-07 9:05 PM"
// on the 12-hour clock, to the second where it is no whole minute. The page is given the end in
// whole milliseconds.
std::string endTimeText(Date end, bool clock24) {
    // The end is first rounded to whole milliseconds, as the page has it. The seconds then show
    // only where that rounded end is no whole minute.
    const auto milliseconds = std::llround(end.secondsSince1970() * 1000.0);
    const auto local = platform::local_calendar::components(Date::fromSecondsSince1970(milliseconds / 1000.0));
    const bool wholeMinute = local.second == 0 && milliseconds % 1000 == 0;
    const std::string seconds = wholeMinute ? "" : ":" + twoDigits(local.second);
    std::string text = std::to_string(local.year) + "-" + twoDigits(local.month) + "-" + twoDigits(local.day) + " ";
    if (clock24) return text + twoDigits(local.hour) + ":" + twoDigits(local.minute) + seconds;
    // Maps hour 0 to 12, 12 to 12 and 13 to 1.
    return text + std::to_string((local.hour + 11) % 12 + 1) + ":" + twoDigits(local.minute) + seconds +
           (local.hour < 12 ? " AM" : " PM");
}

}  // namespace

std::string trayText(const shared::Settings* settings, const stats::Allowances& allowances, Date now) {
    if (!settings) return {};
    std::string lines;
    for (const auto& name : shared::blockNames(settings->blocks, settings->additional.blocksOrder)) {
        const auto& block = settings->blocks.at(name);
        // Only the exact text "true" counts as switched on.
        if (block.enabled != "true") continue;
        std::vector<std::string> parts;
        const auto reading = shared::readLock(name, block, now);
        // Held by its autostart alone, it can be stopped: said apart from the locks that keep it running.
        if (!reading.lock.held && reading.autostart) {
            parts.push_back("locked by its autostart until " +
                            endTimeText(*reading.autostart, settings->settings.show24hour == "true"));
        } else if (reading.lock.until) {
            parts.push_back("locked until " +
                            endTimeText(*reading.lock.until, settings->settings.show24hour == "true"));
        } else if (reading.held()) {
            parts.push_back("locked");
        }
        if (auto allowance = allowanceText(name, block, allowances); !allowance.empty())
            parts.push_back(allowance + " of allowance left");
        std::string line(shared::displayBlockName(name));
        // A block with neither a lock nor an allowance part is only running.
        if (parts.empty()) {
            line += ": running";
        } else {
            line += ": " + parts[0];
            for (std::size_t i = 1; i < parts.size(); ++i) line += ", " + parts[i];
        }
        lines += (lines.empty() ? "" : "\n") + line;
    }
    // The product's name always heads the text; with no switched-on block, one fixed line follows
    // it.
    return "Stillmoor Blocker\n" + (lines.empty() ? std::string("No block is running.") : lines);
}

}  // namespace stillmoor::ui
