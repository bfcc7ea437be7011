#include "app/storage/settings_v3.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/read_limits.h"
#include "shared/json_record.h"
#include "shared/json_text_reader.h"
#include "shared/stored_settings_value.h"

namespace stillmoor::storage {
namespace {

using Json = nlohmann::ordered_json;

// Every member with its key, in the layout's order; each for a record const or not.
constexpr auto listMembers = [](auto& list, auto visit) {
    visit("listName", list.listName);
    visit("web", list.web);
    visit("apps", list.apps);
    visit("win10", list.win10);
    visit("exceptions", list.exceptions);
};

constexpr auto timerMembers = [](auto& timer, auto visit) {
    visit("listName", timer.listName);
    visit("startTime", timer.startTime);
    visit("endTime", timer.endTime);
    visit("enabled", timer.enabled);
    visit("locked", timer.locked);
    visit("break", timer.breaks);
};

constexpr auto scheduleMembers = [](auto& entry, auto visit) {
    visit("id", entry.id);
    visit("startTime", entry.startTime);
    visit("endTime", entry.endTime);
    visit("listName", entry.listName);
    visit("break", entry.breaks);
};

constexpr auto optionMembers = [](auto& options, auto visit) {
    visit("timerLocked", options.timerLocked);
    visit("scheduleLimited", options.scheduleLimited);
    visit("scheduleLocked", options.scheduleLocked);
    visit("show24hour", options.show24hour);
    visit("weekStartMonday", options.weekStartMonday);
    visit("notifyDone", options.notifyDone);
    visit("notifyWarning", options.notifyWarning);
    visit("notifyBreak", options.notifyBreak);
    visit("statsEnabled", options.statsEnabled);
    visit("statsEnabledIncognito", options.statsEnabledIncognito);
    visit("sprintA", options.sprintA);
    visit("sprintB", options.sprintB);
    visit("sprintC", options.sprintC);
    visit("limitD", options.limitD);
    visit("limitE", options.limitE);
    visit("frostlock", options.frostlock);
    visit("password", options.password);
};

constexpr auto additionalMembers = [](auto& additional, auto visit) { visit("win10", additional.win10); };

constexpr auto documentMembers = [](auto& settings, auto visit) {
    visit("lists", shared::nested(settings.lists, listMembers));
    visit("timers", shared::nested(settings.timers, timerMembers));
    visit("scheduler", shared::nested(settings.scheduler, scheduleMembers));
    visit("settings", shared::nested(settings.settings, optionMembers));
    visit("additional", shared::nested(settings.additional, additionalMembers));
};

// Whether the text may name the members of the top level that no current document has: each name
// stands in it as written, or an escape in it could spell one. Parsing a current document of tens
// of megabytes only to find one missing takes a fair share of a start.
bool mayNameVersionThreeMembers(std::string_view json) {
    if (json.find("\\u") != std::string_view::npos) return true;
    constexpr std::string_view kNames[] = {"\"lists\"", "\"timers\"", "\"scheduler\""};
    return std::ranges::all_of(kNames, [&](std::string_view name) {
        return std::search(json.begin(), json.end(), std::boyer_moore_horspool_searcher(name.begin(), name.end())) !=
               json.end();
    });
}

}  // namespace

std::optional<SettingsV3> decodeSettingsV3(std::string_view json) {
    if (!mayNameVersionThreeMembers(json)) return std::nullopt;
    SettingsV3 settings;
    // Kept in the user defaults, which the user can write.
    if (!shared::readJsonMembersText(json, {platform::read_limits::kUserDefaults}, settings, documentMembers)) {
        return std::nullopt;
    }
    return settings;
}

bool mayBeSettingsV3(std::string_view value) {
    return !shared::inScrambledForm(value) && mayNameVersionThreeMembers(value);
}

std::optional<SettingsV3> decodeSettingsV3Value(const Json& document) {
    SettingsV3 settings;
    if (!shared::readJsonMembers(document, settings, documentMembers)) return std::nullopt;
    return settings;
}

Json encodeSettingsV3(const SettingsV3& settings) { return shared::membersToJson<Json>(settings, documentMembers); }

}  // namespace stillmoor::storage
