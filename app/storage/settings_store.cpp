#include "app/storage/settings_store.h"

#include <string>

#include "shared/database_files.h"
#include "shared/settings.h"

namespace stillmoor::storage {
namespace {

constexpr std::string_view kSettingsKey = "settings";
constexpr std::string_view kReadSql = "SELECT \"value\" FROM \"settings\" WHERE \"key\" = ?";
constexpr std::string_view kWriteSql = "INSERT OR REPLACE INTO \"settings\" (\"key\", \"value\") VALUES (?, ?)";

// Keys in the order the document is written; "pomodoroTime", "blockLoginChange" and
// "blockScreenTime" are left out, so they read as absent and at their defaults.
constexpr std::string_view kDefaultDocument =
    R"({"blocks":{"Distractions":{"enabled":"false","autostart":"none","type":"continuous","timer":"",)"
    R"("startTime":"","lock":"none","lockUnblock":"true","restartUnblock":"true","break":"none","password":"",)"
    R"("randomTextLength":"","window":"","users":"all","web":["9gag.com","discord.com","facebook.com",)"
    R"("fandom.com","hulu.com","imgur.com","instagram.com","messenger.com","netflix.com","pinterest.com",)"
    R"("poki.com","reddit.com","roblox.com","snapchat.com","tiktok.com","tumblr.com","twitch.tv",)"
    R"("twitter.com","x.com","youtube.com"],"exceptions":["file://*.*"],"apps":[],"schedule":[],)"
    R"("customUsers":[]}},)"
    R"("settings":{"show24hour":"false","weekStart":"sunday","theme":"system","closeToTray":"true",)"
    R"("openStartup":"false","showExtensionWarning":"true","blockAllowance":"false","showNoLockSet":"true",)"
    R"("showNoSchedule":"true","showAutostart":"false","showEditBreakSchedule":"true","openStartupTray":"true",)"
    R"("notifyDone":"true","notifyStart":"true","notifyEnd":"true","notifyBreak":"true",)"
    R"("notifyAllowance":"true","notifyBlock":"true","notifyWarning":"true","notifyWarningPeriod":"2",)"
    R"("notifyWarningAllowance":"true","notifyAllowancePeriod":"2","notifyIntense":"false",)"
    R"("notifyDoneRange":"true","notifyDoneDelay":"true","notifyDelayStart":"true","notifyBreakEnd":"true",)"
    R"("notifyAutostart":"true","notifyWarningAutostart":"true","notifyWarningAutostartPeriod":"2",)"
    R"("blockMode":"exit","frostlockMode":"false","blockCharity":"false","blockSplit":"false",)"
    R"("blockUnsupported":"false","blockInstaller":"false","blockTaskManager":"false",)"
    R"("blockTaskManagerChrome":"false","blockTimeChange":"false","blockUserChange":"false",)"
    R"("blockEmbedded":"false","blockInactive":"false","forceAllowFile":"false",)"
    R"("extensionGracePeriod":"60","password":"","passwordStrict":"blocks,stats,settings",)"
    R"("statsEnabled":"true","statsEnabledIncognito":"true","statsStrict":"false"},)"
    R"("additional":{"paused":"false","updateAvailable":"false","browserList":"",)"
    R"("forceExtensionInstall":"false","scheduleShowAll":"false","blocksOrder":"az","win10":[],"users":[]}})";

enum class ReadOutcome { loaded, absent, unreadable };

ReadOutcome readSettingsRow(Database& database, CurrentSettings& currentSettings) {
    const SqlResult result = selectSettingsRow(database);
    if (!result.ok()) return ReadOutcome::unreadable;
    const auto value = result.scalar();
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text) return ReadOutcome::absent;  // no row, NULL or not text
    const auto json = readStoredSettingsValue(*text);
    if (!json) return ReadOutcome::unreadable;
    auto settings = decodeSettings(*json);
    if (!settings) return ReadOutcome::unreadable;
    currentSettings.replace(std::move(*settings));
    return ReadOutcome::loaded;
}

void load(StorageContext& context, bool resetWhenUnreadable) {
    auto database = context.databases.app.load();
    if (!database) return;
    const ReadOutcome outcome = readSettingsRow(*database, context.currentSettings);
    // The load inside a reset stops here, so a row that keeps failing cannot reset forever.
    if (outcome == ReadOutcome::loaded || !resetWhenUnreadable) return;
    resetSettings(context);
    if (outcome == ReadOutcome::unreadable) context.console << kSettingsResetMessage << std::endl;
}

}  // namespace

std::string_view defaultSettingsDocument() { return kDefaultDocument; }

SqlResult selectSettingsRow(Database& database) { return database.run(kReadSql, {std::string(kSettingsKey)}); }

bool writeSettingsRow(Database& database, std::string value) {
    return database.run(kWriteSql, {std::string(kSettingsKey), std::move(value)}).ok();
}

void loadSettings(StorageContext& context) { load(context, true); }

bool saveSettings(StorageContext& context) {
    auto saving = context.currentSettings.lockForSaving();
    const auto settings = context.currentSettings.copy();
    if (!settings) return false;
    // A failed save keeps the previous row; the document in memory is written by the next save.
    // Each failure says so on the console, or changes would be lost without a word at the next start.
    const auto failed = [&](std::string_view reason) {
        context.console << kSettingsSaveErrorPrefix << reason << std::endl;
        return false;
    };
    const auto json = encodeSettings(*settings);
    if (!json) return failed("a text in them is not valid UTF-8");
    auto database = context.databases.app.load();
    if (!database) return failed(std::string(kAppDatabaseFile) + " is not open");
    auto written =
        database->run(kWriteSql, {std::string(kSettingsKey), encodeStoredSettings(*json, context.storedSettingsShift)});
    if (!written.ok()) return failed(written.error->message);
    return true;
}

void resetSettings(StorageContext& context) {
    auto database = context.databases.app.load();
    if (!database) return;
    if (!writeSettingsRow(*database, std::string(kDefaultDocument))) {
        context.alerts.runModal(platform::Alert{
            .title = "There was a problem",
            .message = "Unfortunately, something went wrong while resetting your settings.",
            .buttons = {"OK"},
        });
        return;
    }
    load(context, false);
}

}  // namespace stillmoor::storage
