#include "app/storage/settings_v3.h"

#include "platform/bounded_json.h"
#include "platform/read_limits.h"

namespace stillmoor::storage {
namespace {

using Json = nlohmann::ordered_json;

// Thrown inside the decoder only: any fault discards the whole document.
struct NotSettingsV3 {};

// One JSON object of the layout, read field by field.
class Record {
public:
    explicit Record(const Json& value) : object_(value) {
        if (!object_.is_object()) throw NotSettingsV3{};
    }

    const Json& required(const char* key) const {
        auto found = object_.find(key);
        if (found == object_.end()) throw NotSettingsV3{};
        return *found;
    }

    std::string text(const char* key) const { return textOf(required(key)); }

    std::optional<std::string> optionalText(const char* key) const {
        auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) return std::nullopt;
        return textOf(*found);
    }

    template <class Read>
    auto elements(const char* key, Read read) const {
        const Json& list = required(key);
        if (!list.is_array()) throw NotSettingsV3{};
        std::vector<decltype(read(list))> result;
        for (const auto& element : list) result.push_back(read(element));
        return result;
    }

    std::vector<std::string> texts(const char* key) const {
        return elements(key, [](const Json& element) { return textOf(element); });
    }

private:
    static std::string textOf(const Json& value) {
        if (!value.is_string()) throw NotSettingsV3{};
        return value.get<std::string>();
    }

    const Json& object_;
};

ListV3 decodeList(const Json& value) {
    const Record record(value);
    return ListV3{
        .listName = record.text("listName"),
        .web = record.texts("web"),
        .apps = record.texts("apps"),
        .win10 = record.texts("win10"),
        .exceptions = record.texts("exceptions"),
    };
}

TimersV3 decodeTimer(const Json& value) {
    const Record record(value);
    return TimersV3{
        .listName = record.text("listName"),
        .startTime = record.text("startTime"),
        .endTime = record.text("endTime"),
        .enabled = record.text("enabled"),
        .locked = record.text("locked"),
        .breaks = record.text("break"),
    };
}

ScheduleV3 decodeScheduleEntry(const Json& value) {
    const Record record(value);
    return ScheduleV3{
        .id = record.text("id"),
        .startTime = record.text("startTime"),
        .endTime = record.text("endTime"),
        .listName = record.text("listName"),
        .breaks = record.text("break"),
    };
}

SettingsSettingsV3 decodeOptions(const Json& value) {
    const Record record(value);
    return SettingsSettingsV3{
        .timerLocked = record.text("timerLocked"),
        .scheduleLimited = record.text("scheduleLimited"),
        .scheduleLocked = record.text("scheduleLocked"),
        .show24hour = record.text("show24hour"),
        .weekStartMonday = record.optionalText("weekStartMonday"),
        .notifyDone = record.text("notifyDone"),
        .notifyWarning = record.text("notifyWarning"),
        .notifyBreak = record.text("notifyBreak"),
        .statsEnabled = record.text("statsEnabled"),
        .statsEnabledIncognito = record.text("statsEnabledIncognito"),
        .sprintA = record.text("sprintA"),
        .sprintB = record.text("sprintB"),
        .sprintC = record.text("sprintC"),
        .limitD = record.text("limitD"),
        .limitE = record.text("limitE"),
        .frostlock = record.text("frostlock"),
        .password = record.text("password"),
    };
}

Json encodeOptions(const SettingsSettingsV3& options) {
    Json object = Json::object();
    object["timerLocked"] = options.timerLocked;
    object["scheduleLimited"] = options.scheduleLimited;
    object["scheduleLocked"] = options.scheduleLocked;
    object["show24hour"] = options.show24hour;
    if (options.weekStartMonday) object["weekStartMonday"] = *options.weekStartMonday;
    object["notifyDone"] = options.notifyDone;
    object["notifyWarning"] = options.notifyWarning;
    object["notifyBreak"] = options.notifyBreak;
    object["statsEnabled"] = options.statsEnabled;
    object["statsEnabledIncognito"] = options.statsEnabledIncognito;
    object["sprintA"] = options.sprintA;
    object["sprintB"] = options.sprintB;
    object["sprintC"] = options.sprintC;
    object["limitD"] = options.limitD;
    object["limitE"] = options.limitE;
    object["frostlock"] = options.frostlock;
    object["password"] = options.password;
    return object;
}

}  // namespace

std::optional<SettingsV3> decodeSettingsV3(std::string_view json) {
    // Kept in the user defaults, which the user can write.
    const auto document = platform::parseBoundedOrderedJson(json, {platform::read_limits::kUserDefaults});
    if (!document) return std::nullopt;
    try {
        const Record root(*document);
        return SettingsV3{
            .lists = root.elements("lists", decodeList),
            .timers = root.elements("timers", decodeTimer),
            .scheduler = root.elements("scheduler", decodeScheduleEntry),
            .settings = decodeOptions(root.required("settings")),
            .additional = AdditionalV3{.win10 = Record(root.required("additional")).texts("win10")},
        };
    } catch (const NotSettingsV3&) {
        return std::nullopt;
    }
}

Json encodeListV3(const ListV3& list) {
    Json object = Json::object();
    object["listName"] = list.listName;
    object["web"] = list.web;
    object["apps"] = list.apps;
    object["win10"] = list.win10;
    object["exceptions"] = list.exceptions;
    return object;
}

Json encodeTimersV3(const TimersV3& timer) {
    Json object = Json::object();
    object["listName"] = timer.listName;
    object["startTime"] = timer.startTime;
    object["endTime"] = timer.endTime;
    object["enabled"] = timer.enabled;
    object["locked"] = timer.locked;
    object["break"] = timer.breaks;
    return object;
}

Json encodeScheduleV3(const ScheduleV3& entry) {
    Json object = Json::object();
    object["id"] = entry.id;
    object["startTime"] = entry.startTime;
    object["endTime"] = entry.endTime;
    object["listName"] = entry.listName;
    object["break"] = entry.breaks;
    return object;
}

Json encodeSettingsV3(const SettingsV3& settings) {
    Json lists = Json::array();
    for (const auto& list : settings.lists) lists.push_back(encodeListV3(list));
    Json timers = Json::array();
    for (const auto& timer : settings.timers) timers.push_back(encodeTimersV3(timer));
    Json scheduler = Json::array();
    for (const auto& entry : settings.scheduler) scheduler.push_back(encodeScheduleV3(entry));
    Json additional = Json::object();
    additional["win10"] = settings.additional.win10;

    Json document = Json::object();
    document["lists"] = std::move(lists);
    document["timers"] = std::move(timers);
    document["scheduler"] = std::move(scheduler);
    document["settings"] = encodeOptions(settings.settings);
    document["additional"] = std::move(additional);
    return document;
}

}  // namespace stillmoor::storage
