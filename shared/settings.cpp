#include "shared/settings.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"

namespace stillmoor {
namespace {

using Json = nlohmann::ordered_json;

#define STILLMOOR_OPTION(name) SubSettingsOption{#name, &SubSettings::name}

constexpr std::array<SubSettingsOption, kSubSettingsOptionCount> kOptions{
    STILLMOOR_OPTION(show24hour),
    STILLMOOR_OPTION(weekStart),
    STILLMOOR_OPTION(theme),
    STILLMOOR_OPTION(openStartup),
    STILLMOOR_OPTION(closeToTray),
    STILLMOOR_OPTION(showExtensionWarning),
    STILLMOOR_OPTION(blockAllowance),
    STILLMOOR_OPTION(showNoLockSet),
    STILLMOOR_OPTION(showNoSchedule),
    STILLMOOR_OPTION(showAutostart),
    STILLMOOR_OPTION(showEditBreakSchedule),
    STILLMOOR_OPTION(openStartupTray),
    STILLMOOR_OPTION(notifyDone),
    STILLMOOR_OPTION(notifyStart),
    STILLMOOR_OPTION(notifyEnd),
    STILLMOOR_OPTION(notifyBreak),
    STILLMOOR_OPTION(notifyAllowance),
    STILLMOOR_OPTION(notifyBlock),
    STILLMOOR_OPTION(notifyWarning),
    STILLMOOR_OPTION(notifyWarningPeriod),
    STILLMOOR_OPTION(notifyWarningAllowance),
    STILLMOOR_OPTION(notifyAllowancePeriod),
    STILLMOOR_OPTION(notifyIntense),
    STILLMOOR_OPTION(notifyDoneRange),
    STILLMOOR_OPTION(notifyDoneDelay),
    STILLMOOR_OPTION(notifyDelayStart),
    STILLMOOR_OPTION(notifyBreakEnd),
    STILLMOOR_OPTION(notifyAutostart),
    STILLMOOR_OPTION(notifyWarningAutostart),
    STILLMOOR_OPTION(notifyWarningAutostartPeriod),
    STILLMOOR_OPTION(blockMode),
    STILLMOOR_OPTION(frostlockMode),
    STILLMOOR_OPTION(blockSplit),
    STILLMOOR_OPTION(blockCharity),
    STILLMOOR_OPTION(blockUnsupported),
    STILLMOOR_OPTION(blockInstaller),
    STILLMOOR_OPTION(blockTaskManager),
    STILLMOOR_OPTION(blockTaskManagerChrome),
    STILLMOOR_OPTION(blockTimeChange),
    STILLMOOR_OPTION(blockLoginChange),
    STILLMOOR_OPTION(blockUserChange),
    STILLMOOR_OPTION(blockScreenTime),
    STILLMOOR_OPTION(blockEmbedded),
    STILLMOOR_OPTION(blockInactive),
    STILLMOOR_OPTION(forceAllowFile),
    STILLMOOR_OPTION(extensionGracePeriod),
    STILLMOOR_OPTION(password),
    STILLMOOR_OPTION(passwordStrict),
    STILLMOOR_OPTION(statsEnabled),
    STILLMOOR_OPTION(statsEnabledIncognito),
    STILLMOOR_OPTION(statsStrict),
};

#undef STILLMOOR_OPTION

// --- encoding ---------------------------------------------------------------------------------

void putOptional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

Json encodeSchedule(const Schedule& entry) {
    Json object = Json::object();
    object["id"] = entry.id;
    object["startTime"] = entry.startTime;
    object["endTime"] = entry.endTime;
    object["break"] = entry.breaks;
    return object;
}

Json encodeBlock(const Block& block) {
    Json object = Json::object();
    object["enabled"] = block.enabled;
    putOptional(object, "autostart", block.autostart);
    object["type"] = block.type;
    object["timer"] = block.timer;
    object["startTime"] = block.startTime;
    putOptional(object, "pomodoroTime", block.pomodoroTime);
    object["lock"] = block.lock;
    object["lockUnblock"] = block.lockUnblock;
    object["restartUnblock"] = block.restartUnblock;
    object["break"] = block.breaks;
    object["password"] = block.password;
    object["randomTextLength"] = block.randomTextLength;
    object["window"] = block.window;
    object["users"] = block.users;
    object["web"] = block.web;
    object["exceptions"] = block.exceptions;
    object["apps"] = block.apps;
    Json schedule = Json::array();
    for (const auto& entry : block.schedule) schedule.push_back(encodeSchedule(entry));
    object["schedule"] = std::move(schedule);
    object["customUsers"] = block.customUsers;
    return object;
}

Json encodeSubSettings(const SubSettings& settings) {
    Json object = Json::object();
    for (const auto& option : kOptions) {
        const std::string key(option.key);
        std::visit(
            [&](auto member) {
                const auto& value = settings.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                    object[key] = value;
                } else if (value) {
                    object[key] = *value;
                }
            },
            option.member);
    }
    return object;
}

Json encodeAdditional(const Additional& additional) {
    Json object = Json::object();
    object["paused"] = additional.paused;
    object["updateAvailable"] = additional.updateAvailable;
    object["browserList"] = additional.browserList;
    object["forceExtensionInstall"] = additional.forceExtensionInstall;
    putOptional(object, "scheduleShowAll", additional.scheduleShowAll);
    putOptional(object, "blocksOrder", additional.blocksOrder);
    object["win10"] = additional.win10;
    object["users"] = additional.users;
    return object;
}

// --- decoding ---------------------------------------------------------------------------------

// Thrown inside the decoder only; any failure discards the whole document.
struct Unreadable {};

const Json& requireObject(const Json& value) {
    if (!value.is_object()) throw Unreadable{};
    return value;
}

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const Json& requiredMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) throw Unreadable{};
    return *value;
}

std::string asString(const Json& value) {
    if (!value.is_string()) throw Unreadable{};
    return value.get<std::string>();
}

std::string requiredString(const Json& object, const char* key) { return asString(requiredMember(object, key)); }

std::optional<std::string> optionalString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return asString(*value);
}

std::vector<std::string> requiredStrings(const Json& object, const char* key) {
    const Json& list = requiredMember(object, key);
    if (!list.is_array()) throw Unreadable{};
    std::vector<std::string> result;
    result.reserve(list.size());
    for (const auto& element : list) result.push_back(asString(element));
    return result;
}

Schedule decodeSchedule(const Json& value) {
    const Json& object = requireObject(value);
    return Schedule{
        .id = requiredString(object, "id"),
        .startTime = requiredString(object, "startTime"),
        .endTime = requiredString(object, "endTime"),
        .breaks = requiredString(object, "break"),
    };
}

Block decodeBlock(const Json& value) {
    const Json& object = requireObject(value);
    Block block;
    block.enabled = requiredString(object, "enabled");
    block.autostart = optionalString(object, "autostart");
    block.type = requiredString(object, "type");
    block.timer = requiredString(object, "timer");
    block.startTime = requiredString(object, "startTime");
    block.pomodoroTime = optionalString(object, "pomodoroTime");
    block.lock = requiredString(object, "lock");
    block.lockUnblock = requiredString(object, "lockUnblock");
    block.restartUnblock = requiredString(object, "restartUnblock");
    block.breaks = requiredString(object, "break");
    block.password = requiredString(object, "password");
    block.randomTextLength = requiredString(object, "randomTextLength");
    block.window = requiredString(object, "window");
    block.users = requiredString(object, "users");
    block.web = requiredStrings(object, "web");
    block.exceptions = requiredStrings(object, "exceptions");
    block.apps = requiredStrings(object, "apps");
    const Json& schedule = requiredMember(object, "schedule");
    if (!schedule.is_array()) throw Unreadable{};
    for (const auto& entry : schedule) block.schedule.push_back(decodeSchedule(entry));
    block.customUsers = requiredStrings(object, "customUsers");
    return block;
}

SubSettings decodeSubSettings(const Json& value) {
    const Json& object = requireObject(value);
    SubSettings settings;  // every option starts at its default
    for (const auto& option : kOptions) {
        const std::string key(option.key);
        std::optional<std::string> given = optionalString(object, key.c_str());
        if (!given) continue;
        std::visit([&](auto member) { settings.*member = std::move(*given); }, option.member);
    }
    return settings;
}

Additional decodeAdditional(const Json& value) {
    const Json& object = requireObject(value);
    Additional additional;
    additional.paused = requiredString(object, "paused");
    additional.updateAvailable = requiredString(object, "updateAvailable");
    additional.browserList = requiredString(object, "browserList");
    additional.forceExtensionInstall = requiredString(object, "forceExtensionInstall");
    additional.scheduleShowAll = optionalString(object, "scheduleShowAll");
    additional.blocksOrder = optionalString(object, "blocksOrder");
    additional.win10 = requiredStrings(object, "win10");
    additional.users = requiredStrings(object, "users");
    return additional;
}

}  // namespace

const std::array<SubSettingsOption, kSubSettingsOptionCount>& subSettingsOptions() { return kOptions; }

std::optional<std::string> subSettingsValue(const SubSettings& settings, std::string_view key) {
    for (const auto& option : kOptions) {
        if (option.key != key) continue;
        return std::visit([&](auto member) -> std::optional<std::string> { return settings.*member; },
                          option.member);
    }
    return std::nullopt;
}

Block makeDefaultBlock() { return Block{}; }
SubSettings makeDefaultSubSettings() { return SubSettings{}; }
Additional makeDefaultAdditional() { return Additional{}; }

std::optional<std::string> encodeSettings(const Settings& settings) {
    Json document = Json::object();
    Json blocks = Json::object();
    for (const auto& [name, block] : settings.blocks) blocks[name] = encodeBlock(block);
    document["blocks"] = std::move(blocks);
    document["settings"] = encodeSubSettings(settings.settings);
    document["additional"] = encodeAdditional(settings.additional);
    try {
        return document.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

std::optional<Settings> decodeSettings(std::string_view json) {
    // Its sources bound its length: the settings page's message, the database row.
    auto document = platform::parseBoundedOrderedJson(json, {std::numeric_limits<std::size_t>::max()});
    if (!document) return std::nullopt;
    try {
        const Json& object = requireObject(*document);
        Settings settings;
        const Json& blocks = requireObject(requiredMember(object, "blocks"));
        for (const auto& [name, block] : blocks.items()) settings.blocks.emplace(name, decodeBlock(block));
        settings.settings = decodeSubSettings(requiredMember(object, "settings"));
        settings.additional = decodeAdditional(requiredMember(object, "additional"));
        return settings;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

}  // namespace stillmoor
