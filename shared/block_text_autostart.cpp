/*
 * Classifies autostart texts by their leading word and reads the dated and window forms into
 * structures. Each text is split at commas and its fields are read through the shared block-text
 * readers.
 */
#include "shared/block_text_autostart.h"

#include "shared/block_text.h"
#include "shared/block_text_stamps.h"
#include "shared/text_switches.h"

namespace stillmoor::shared {

AutostartKind autostartKind(std::optional<std::string_view> autostart) {
    if (!autostart) return AutostartKind::none;
    if (autostart->starts_with("time,")) return AutostartKind::dated;
    if (autostart->starts_with("window,")) return AutostartKind::window;
    if (autostart->starts_with("schedule")) return AutostartKind::schedule;
    if (autostart->starts_with("login")) return AutostartKind::login;
    return AutostartKind::none;
}

std::optional<DatedAutostart> readDatedAutostart(std::string_view autostart) {
    constexpr std::string_view kPrefix = "time,";
    if (!autostart.starts_with(kPrefix)) return std::nullopt;
    auto date = readDateStamp(autostart.substr(kPrefix.size()));
    if (!date) return std::nullopt;
    // The date reader is given the text after "time,". The lock flag, by contrast, is field 6 of
    // the whole text, after the five date fields; fieldAt gives an empty field when it is missing.
    return DatedAutostart{*date, isExactlyTrue(fieldAt(splitBlockText(autostart), 6))};
}

std::optional<WindowAutostart> readWindowAutostart(std::string_view autostart) {
    if (!autostart.starts_with("window,")) return std::nullopt;
    auto fields = splitBlockText(autostart);
    auto hour = parseBlockInteger(fieldAt(fields, 1));
    auto minute = parseBlockInteger(fieldAt(fields, 2));
    if (!hour || !minute) return std::nullopt;
    return WindowAutostart{*hour, *minute, weekdayDigits(fieldAt(fields, 3))};
}

}  // namespace stillmoor::shared
