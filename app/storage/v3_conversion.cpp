#include "app/storage/v3_conversion.h"

#include <algorithm>
#include <string>

#include "app/storage/settings_store.h"
#include "app/storage/settings_v3.h"
#include "platform/local_calendar.h"
#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/database_file_names.h"
#include "shared/settings.h"
#include "shared/text_switches.h"

namespace stillmoor::storage {
namespace {

constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";

// Version 3 wrote an apostrophe inside names and entries as backslash and apostrophe.
std::string unescaped(std::string text) {
    for (std::size_t at = 0; (at = text.find("\\'", at)) != std::string::npos; ++at) text.replace(at, 2, "'");
    return text;
}

std::string withoutAll(std::string text, std::string_view piece) {
    // One pass: pieces that meet only once one is removed stay.
    for (std::size_t at = 0; (at = text.find(piece, at)) != std::string::npos;) text.erase(at, piece.size());
    return text;
}

std::vector<std::string> unescapedAll(const std::vector<std::string>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(unescaped(entry));
    return result;
}

// Version 3 named its applications by bundle name, sometimes with a ",NULL" tail.
std::string applicationEntry(const std::string& entry) {
    return "file:" + withoutAll(unescaped(withoutAll(entry, ",NULL")), ".app");
}

// The break option a version-3 letter selects, or "none" while that option is unset.
std::string breakFromLetter(std::string_view letter, const SettingsSettingsV3& options) {
    struct Option {
        std::string_view letter;
        const std::string& value;
        std::string_view unset;
    };
    const Option table[] = {
        {"A", options.sprintA, ","}, {"B", options.sprintB, ","}, {"C", options.sprintC, ","},
        {"D", options.limitD, ""},   {"E", options.limitE, ""},
    };
    for (const auto& option : table) {
        if (option.letter == letter) return option.value == option.unset ? "none" : option.value;
    }
    return "none";
}

// A lock value in `scheduleLocked` always holds a comma; any other text means no lock.
std::optional<std::string> scheduleLock(const SettingsSettingsV3& options) {
    if (options.scheduleLocked.find(',') == std::string::npos) return std::nullopt;
    return options.scheduleLocked;
}

// Midnight at the start of the current local day, as a date stamp. Written from the day's fields
// rather than through dateStampOf: where the zone skips midnight, that would say 1:00 instead of 0:00.
std::string todayStamp(const platform::Clock& clock) {
    const auto today = platform::local_calendar::components(clock.now());
    return shared::plainDecimal(today.year) + "," + shared::plainDecimal(today.month) + "," +
           shared::plainDecimal(today.day) + ",0,0";
}

// The fields every converted timer and the device block share.
void setStandardFields(shared::Block& block) {
    block.lockUnblock = "true";
    block.restartUnblock = "true";
    block.password.clear();
    block.randomTextLength = "30";
    block.window = "lock@9,0@17,0";
    block.users = "all";
    block.customUsers.clear();
}

shared::Block deviceBlock(const SettingsV3& v3, const std::string& today) {
    const bool scheduled = std::ranges::any_of(
        v3.scheduler, [](const ScheduleV3& entry) { return entry.listName == shared::kDeviceBlockName; });
    shared::Block block = shared::makeDefaultBlock();
    setStandardFields(block);
    block.enabled = scheduled ? kTrue : kFalse;
    block.type = scheduled ? shared::kScheduledType : shared::kContinuousType;
    block.timer.clear();
    block.startTime = scheduled ? today : "";
    block.lock = scheduled ? scheduleLock(v3.settings).value_or("none") : "none";
    block.breaks = "none";
    return block;
}

void applyTimer(shared::Block& block, const TimersV3& timer, const SettingsV3& v3, const std::string& today) {
    const auto listed = [&](const ScheduleV3& entry) { return entry.listName == timer.listName; };
    const bool scheduled = !shared::isNotFalse(timer.enabled) && std::ranges::any_of(v3.scheduler, listed);
    setStandardFields(block);
    if (scheduled) {
        block.type = shared::kScheduledType;
        block.enabled = kTrue;
        block.startTime = today;
        const char* lock = shared::isExactlyTrue(v3.settings.scheduleLimited) ? "schedule" : "none";
        block.lock = scheduleLock(v3.settings).value_or(lock);
    } else {
        block.type = shared::kContinuousType;
        block.enabled = timer.enabled;
        block.startTime = shared::isExactlyTrue(timer.enabled) ? today : timer.startTime;
        block.lock = shared::isExactlyTrue(timer.locked) ? timer.endTime : "none";
    }
    block.breaks = breakFromLetter(timer.breaks, v3.settings);
}

shared::SubSettings convertOptions(const SettingsSettingsV3& v3) {
    shared::SubSettings options = shared::makeDefaultSubSettings();
    options.show24hour = v3.show24hour;
    options.weekStart = shared::isExactlyTrue(v3.weekStartMonday) ? "monday" : "sunday";
    options.notifyDone = v3.notifyDone;
    options.notifyBreak = v3.notifyBreak;
    options.notifyWarning = v3.notifyWarning;
    options.password = v3.password;
    options.statsEnabled = v3.statsEnabled;
    options.statsEnabledIncognito = v3.statsEnabledIncognito;

    options.theme = "system";
    options.openStartup = "true";
    options.closeToTray = "true";
    options.showExtensionWarning = "true";
    options.notifyStart = "true";
    options.notifyEnd = "true";
    options.notifyAllowance = "true";
    options.notifyBlock = "true";
    options.notifyWarningPeriod = "2";
    options.notifyWarningAllowance = "true";
    options.notifyAllowancePeriod = "2";
    options.blockMode = "exit";
    options.frostlockMode = "false";
    options.blockCharity = "false";
    options.blockUnsupported = "true";
    options.blockInstaller = "false";
    options.blockTaskManager = "false";
    options.blockTaskManagerChrome = "false";
    options.blockTimeChange = "false";
    options.blockLoginChange = "false";
    options.blockUserChange = "false";
    options.blockEmbedded = "false";
    options.blockInactive = "false";
    options.forceAllowFile = "false";
    options.extensionGracePeriod = "60";
    options.passwordStrict = "false";
    options.statsStrict = "false";
    return options;
}

shared::Additional convertAdditional() {
    shared::Additional additional = shared::makeDefaultAdditional();
    additional.paused = "false";
    additional.updateAvailable = "false";
    additional.browserList = "@@@";
    additional.forceExtensionInstall = "false";
    additional.scheduleShowAll = "false";
    additional.win10.clear();
    additional.users.clear();
    return additional;
}

shared::Settings convert(const SettingsV3& v3, const std::string& today) {
    shared::Settings settings;
    // Stored first, so a list of the same name takes its place.
    settings.blocks[std::string(shared::kDeviceBlockName)] = deviceBlock(v3, today);

    for (const auto& list : v3.lists) {
        shared::Block block = shared::makeDefaultBlock();
        block.web = unescapedAll(list.web);
        block.apps.clear();
        for (const auto& entry : list.apps) block.apps.push_back(applicationEntry(entry));
        block.exceptions = unescapedAll(list.exceptions);
        settings.blocks[unescaped(list.listName)] = std::move(block);
    }

    for (const auto& timer : v3.timers) {
        auto found = settings.blocks.find(unescaped(timer.listName));
        if (found != settings.blocks.end()) applyTimer(found->second, timer, v3, today);
    }

    for (const auto& entry : v3.scheduler) {
        auto found = settings.blocks.find(unescaped(entry.listName));
        if (found == settings.blocks.end()) continue;
        auto& schedule = found->second.schedule;
        schedule.push_back(shared::Schedule{
            .id = shared::plainDecimal(static_cast<std::int64_t>(schedule.size())),
            .startTime = entry.startTime,
            .endTime = entry.endTime,
            .breaks = breakFromLetter(entry.breaks, v3.settings),
        });
    }

    settings.settings = convertOptions(v3.settings);
    settings.additional = convertAdditional();
    return settings;
}

}  // namespace

V3Conversion convertV3Settings(StorageContext& context, const platform::Clock& clock, WithoutSettingsRow withoutRow) {
    const auto resetWithoutRow = [&] {
        const bool stored = withoutRow == WithoutSettingsRow::reset ? resetSettings(context) : true;
        return stored ? V3Conversion::done : V3Conversion::notStored;
    };
    auto database = context.databases.app.load();
    if (!database) return resetWithoutRow();
    // Looked at where SQLite holds it: a current document is megabytes, and its copy, let alone
    // its parse, a fair share of a start.
    bool otherText = false;
    std::optional<shared::SqlValue> value;
    const auto read = visitSettingsRowPatiently(*database, [&](const shared::SqlColumns* row) {
        otherText = row && row->isText(0) && !mayBeSettingsV3(row->text(0));
        value.reset();
        if (row && !otherText) value = row->value(0);
    });
    // A row that cannot be read now may be the user's document: the load says so and keeps it.
    if (!read) return V3Conversion::unread;
    if (otherText) return V3Conversion::done;
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text) {
        // A value of another type is left to the load, which keeps it aside before it resets.
        if (!value || std::holds_alternative<std::monostate>(*value)) return resetWithoutRow();
        return V3Conversion::done;
    }
    const auto converted = convertedV3Document(*text, clock);
    // As a rule already a current document, which the load reads as it is.
    if (!converted) return V3Conversion::done;

    const auto json = shared::encodeSettings(*converted);
    if (json && storeSettingsRow(context, *json)) return V3Conversion::done;
    context.console << "Error converting the settings of the earlier version: they could not be written to "
                    << shared::kAppDatabaseFile << "; they are used as converted and saved until they are stored."
                    << std::endl;
    return V3Conversion::notStored;
}

std::optional<shared::Settings> convertedV3Document(std::string_view value, const platform::Clock& clock) {
    const auto v3 = decodeSettingsV3(value);
    if (!v3) return std::nullopt;
    return convert(*v3, todayStamp(clock));
}

}  // namespace stillmoor::storage
