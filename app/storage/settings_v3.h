#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace stillmoor::storage {

// The settings layout of version 3: named lists, timers and schedule entries that refer to the
// lists by name, and one record of global options. Every value is a text or a list of texts. It
// is met only while the start-up migration converts the settings row.

struct ListV3 {
    std::string listName;
    std::vector<std::string> web;
    std::vector<std::string> apps;
    std::vector<std::string> win10;
    std::vector<std::string> exceptions;
    bool operator==(const ListV3&) const = default;
};

struct TimersV3 {
    std::string listName;
    std::string startTime;
    std::string endTime;
    std::string enabled;
    std::string locked;
    std::string breaks;  // JSON key "break": a break option letter
    bool operator==(const TimersV3&) const = default;
};

struct ScheduleV3 {
    std::string id;
    std::string startTime;
    std::string endTime;
    std::string listName;
    std::string breaks;  // JSON key "break": a break option letter
    bool operator==(const ScheduleV3&) const = default;
};

struct SettingsSettingsV3 {
    std::string timerLocked;
    std::string scheduleLimited;
    std::string scheduleLocked;
    std::string show24hour;
    std::optional<std::string> weekStartMonday;
    std::string notifyDone;
    std::string notifyWarning;
    std::string notifyBreak;
    std::string statsEnabled;
    std::string statsEnabledIncognito;
    std::string sprintA;
    std::string sprintB;
    std::string sprintC;
    std::string limitD;
    std::string limitE;
    std::string frostlock;
    std::string password;
    bool operator==(const SettingsSettingsV3&) const = default;
};

struct AdditionalV3 {
    std::vector<std::string> win10;
    bool operator==(const AdditionalV3&) const = default;
};

struct SettingsV3 {
    std::vector<ListV3> lists;
    std::vector<TimersV3> timers;
    std::vector<ScheduleV3> scheduler;
    SettingsSettingsV3 settings;
    AdditionalV3 additional;
    bool operator==(const SettingsV3&) const = default;
};

// All or nothing: every key but "weekStartMonday" must be present with a string (or an array of
// strings, or of records) at every level; unknown keys are ignored. A current document, plain or
// scrambled, never decodes, which is how a stored value is told apart.
std::optional<SettingsV3> decodeSettingsV3(std::string_view json);
// False for a stored value that decodeSettingsV3 is sure to refuse, told without parsing it: one in
// the scrambled form, which is no JSON, or a text in which one of the top-level names no current
// document has cannot stand.
bool mayBeSettingsV3(std::string_view value);
// The same read from the document's tree of JSON values, as the text was read before it was read
// as it is parsed; what the tests hold the reader to.
std::optional<SettingsV3> decodeSettingsV3Value(const nlohmann::ordered_json& document);

// Each record as an object holding every field under its key, in the layout's order;
// "weekStartMonday" only when present.
nlohmann::ordered_json encodeSettingsV3(const SettingsV3& settings);

}  // namespace stillmoor::storage
