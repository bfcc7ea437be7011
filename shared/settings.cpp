#include "shared/settings.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "shared/json_record.h"

namespace stillmoor::shared {
namespace {

using Json = nlohmann::ordered_json;

#define STILLMOOR_OPTION(name) \
    SubSettingsOption { #name, &SubSettings::name }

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

// Every member with its key, in document order; each for a record const or not.
constexpr auto scheduleMembers = [](auto& entry, auto visit) {
    visit("id", entry.id);
    visit("startTime", entry.startTime);
    visit("endTime", entry.endTime);
    visit("break", entry.breaks);
};

constexpr auto blockMembers = [](auto& block, auto visit) {
    visit("enabled", block.enabled);
    visit("autostart", block.autostart);
    visit("type", block.type);
    visit("timer", block.timer);
    visit("startTime", block.startTime);
    visit("pomodoroTime", block.pomodoroTime);
    visit("lock", block.lock);
    visit("lockUnblock", block.lockUnblock);
    visit("restartUnblock", block.restartUnblock);
    visit("break", block.breaks);
    visit("password", block.password);
    visit("randomTextLength", block.randomTextLength);
    visit("window", block.window);
    visit("users", block.users);
    visit("web", block.web);
    visit("exceptions", block.exceptions);
    visit("apps", block.apps);
    visit("schedule", nested(block.schedule, scheduleMembers));
    visit("customUsers", block.customUsers);
};

// A missing or null option takes its default, so a document written before an option existed
// still reads.
constexpr auto optionMembers = [](auto& settings, auto visit) {
    for (const auto& option : kOptions) {
        std::visit([&](auto member) { visit(option.key, withDefault(settings.*member)); }, option.member);
    }
};

constexpr auto additionalMembers = [](auto& additional, auto visit) {
    visit("paused", additional.paused);
    visit("updateAvailable", additional.updateAvailable);
    visit("browserList", additional.browserList);
    visit("forceExtensionInstall", additional.forceExtensionInstall);
    visit("scheduleShowAll", additional.scheduleShowAll);
    visit("blocksOrder", additional.blocksOrder);
    visit("win10", additional.win10);
    visit("users", additional.users);
};

constexpr auto documentMembers = [](auto& settings, auto visit) {
    visit("blocks", nested(settings.blocks, blockMembers));
    visit("settings", nested(settings.settings, optionMembers));
    visit("additional", nested(settings.additional, additionalMembers));
};

}  // namespace

const std::array<SubSettingsOption, kSubSettingsOptionCount>& subSettingsOptions() { return kOptions; }

std::optional<std::string> subSettingsValue(const SubSettings& settings, std::string_view key) {
    for (const auto& option : kOptions) {
        if (option.key != key) continue;
        return std::visit([&](auto member) -> std::optional<std::string> { return settings.*member; }, option.member);
    }
    return std::nullopt;
}

Block makeDefaultBlock() { return Block{}; }
SubSettings makeDefaultSubSettings() { return SubSettings{}; }
Additional makeDefaultAdditional() { return Additional{}; }

std::optional<std::string> encodeSettings(const Settings& settings) {
    try {
        return membersToJson<Json>(settings, documentMembers).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

Result<Settings> decodeSettings(std::string_view json) {
    // Its sources bound its length: the settings page's message, the database row.
    auto document = platform::parseBoundedOrderedJson(json, {std::numeric_limits<std::size_t>::max()});
    if (!document) return failed("not a JSON document");
    Settings settings;  // every option starts at its default
    if (auto read = readJsonMembers(*document, settings, documentMembers); !read) return failed(read.reason());
    return settings;
}

}  // namespace stillmoor::shared
