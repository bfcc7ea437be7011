#include "app/storage/settings_v3.h"

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/read_limits.h"
#include "shared/json_record.h"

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

}  // namespace

std::optional<SettingsV3> decodeSettingsV3(std::string_view json) {
    // Kept in the user defaults, which the user can write.
    const auto document = platform::parseBoundedOrderedJson(json, {platform::read_limits::kUserDefaults});
    if (!document) return std::nullopt;
    SettingsV3 settings;
    if (!shared::readJsonMembers(*document, settings, documentMembers)) return std::nullopt;
    return settings;
}

Json encodeSettingsV3(const SettingsV3& settings) { return shared::membersToJson<Json>(settings, documentMembers); }

}  // namespace stillmoor::storage
