#include "shared/settings.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "shared/json_record.h"

namespace stillmoor::shared {
namespace {

using Json = nlohmann::ordered_json;

#define STILLMOOR_OPTION(name, strictness) \
    SubSettingsOption { #name, &SubSettings::name, OptionStrictness::strictness }

constexpr std::array<SubSettingsOption, kSubSettingsOptionCount> kOptions{
    STILLMOOR_OPTION(show24hour, free),
    STILLMOOR_OPTION(weekStart, free),
    STILLMOOR_OPTION(theme, free),
    STILLMOOR_OPTION(openStartup, free),
    STILLMOOR_OPTION(closeToTray, free),
    STILLMOOR_OPTION(showExtensionWarning, free),
    // Only what the extensions show while an allowance is open.
    STILLMOOR_OPTION(blockAllowance, free),
    STILLMOOR_OPTION(showNoLockSet, free),
    STILLMOOR_OPTION(showNoSchedule, free),
    STILLMOOR_OPTION(showAutostart, free),
    STILLMOOR_OPTION(showEditBreakSchedule, free),
    STILLMOOR_OPTION(openStartupTray, free),
    STILLMOOR_OPTION(notifyDone, free),
    STILLMOOR_OPTION(notifyStart, free),
    STILLMOOR_OPTION(notifyEnd, free),
    STILLMOOR_OPTION(notifyBreak, free),
    STILLMOOR_OPTION(notifyAllowance, free),
    STILLMOOR_OPTION(notifyBlock, free),
    STILLMOOR_OPTION(notifyWarning, free),
    STILLMOOR_OPTION(notifyWarningPeriod, free),
    STILLMOOR_OPTION(notifyWarningAllowance, free),
    STILLMOOR_OPTION(notifyAllowancePeriod, free),
    STILLMOOR_OPTION(notifyIntense, free),
    STILLMOOR_OPTION(notifyDoneRange, free),
    STILLMOOR_OPTION(notifyDoneDelay, free),
    STILLMOOR_OPTION(notifyDelayStart, free),
    STILLMOOR_OPTION(notifyBreakEnd, free),
    STILLMOOR_OPTION(notifyAutostart, free),
    STILLMOOR_OPTION(notifyWarningAutostart, free),
    STILLMOOR_OPTION(notifyWarningAutostartPeriod, free),
    STILLMOOR_OPTION(blockMode, exitIsStricter),
    // Which blocks the status menu offers to start.
    STILLMOOR_OPTION(frostlockMode, free),
    // Passed on to the browser extensions, which block more with it on; so are `blockEmbedded`,
    // `blockInactive` and `statsEnabledIncognito` (statistics of private browsing).
    STILLMOOR_OPTION(blockSplit, onIsStricter),
    STILLMOOR_OPTION(blockCharity, notFalseIsStricter),
    STILLMOOR_OPTION(blockUnsupported, onIsStricter),
    STILLMOOR_OPTION(blockInstaller, onIsStricter),
    STILLMOOR_OPTION(blockTaskManager, onIsStricter),
    STILLMOOR_OPTION(blockTaskManagerChrome, onIsStricter),
    STILLMOOR_OPTION(blockTimeChange, onIsStricter),
    STILLMOOR_OPTION(blockLoginChange, onIsStricter),
    STILLMOOR_OPTION(blockUserChange, onIsStricter),
    STILLMOOR_OPTION(blockScreenTime, onIsStricter),
    STILLMOOR_OPTION(blockEmbedded, onIsStricter),
    STILLMOOR_OPTION(blockInactive, onIsStricter),
    STILLMOOR_OPTION(forceAllowFile, onIsStricter),
    STILLMOOR_OPTION(extensionGracePeriod, shorterIsStricter),
    STILLMOOR_OPTION(password, fixed),
    STILLMOOR_OPTION(passwordStrict, fixed),
    STILLMOOR_OPTION(statsEnabled, statisticsOn),
    STILLMOOR_OPTION(statsEnabledIncognito, onIsStricter),
    // Strict statistics count use that plain statistics miss, so allowances run out sooner.
    STILLMOOR_OPTION(statsStrict, onIsStricter),
};

#undef STILLMOOR_OPTION

constexpr std::array<BlockField, kBlockFieldCount> kBlockFields{{
    {"enabled", BlockFieldStrictness::onIsStricter},
    {"autostart", BlockFieldStrictness::lockingAutostart},
    {"type", BlockFieldStrictness::continuousIsStricter},
    {"timer", BlockFieldStrictness::engineOwned},
    {"startTime", BlockFieldStrictness::engineOwned},
    {"pomodoroTime", BlockFieldStrictness::engineOwned},
    {"lock", BlockFieldStrictness::lock},
    {"lockUnblock", BlockFieldStrictness::falseIsStricter},
    {"restartUnblock", BlockFieldStrictness::falseIsStricter},
    {"break", BlockFieldStrictness::breaks},
    {"password", BlockFieldStrictness::lockPassword},
    {"randomTextLength", BlockFieldStrictness::randomTextLength},
    {"window", BlockFieldStrictness::lockWindow},
    {"users", BlockFieldStrictness::accounts},
    {"web", BlockFieldStrictness::entriesOnlyAdded},
    {"exceptions", BlockFieldStrictness::entriesOnlyRemoved},
    {"apps", BlockFieldStrictness::entriesOnlyAdded},
    {"schedule", BlockFieldStrictness::schedulePeriods},
    {"customUsers", BlockFieldStrictness::accounts},
}};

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

const std::array<BlockField, kBlockFieldCount>& blockFields() { return kBlockFields; }

std::vector<std::string> blockMemberKeys() {
    std::vector<std::string> keys;
    const Block block;
    blockMembers(block, [&](std::string_view key, const auto&) { keys.emplace_back(key); });
    return keys;
}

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
