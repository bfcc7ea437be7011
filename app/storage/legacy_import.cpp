#include "app/storage/legacy_import.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/storage/settings_store.h"
#include "shared/database_file_names.h"
#include "shared/settings.h"
#include "shared/settings_row.h"
#include "shared/text_switches.h"

namespace stillmoor::storage {
namespace {

// The separators of the legacy text, from the outermost in.
constexpr std::string_view kParts = "@@@@@";
constexpr std::string_view kRecords = "@@@@";
constexpr std::string_view kFields = "@@@";
constexpr std::string_view kItems = "@";
constexpr std::string_view kNull = "null";

// The record that stands for the list when the program had none of its own: name, websites,
// an unread field, no exceptions.
constexpr std::string_view kDefaultListRecord =
    "Distractions@@@"
    "youtube.com@facebook.com@instagram.com@twitter.com@x.com@reddit.com@tiktok.com@netflix.com"
    "@twitch.tv@pinterest.com@tumblr.com@linkedin.com@snapchat.com@discord.com@amazon.com@ebay.com"
    "@espn.com@cnn.com@bbc.com@nytimes.com@foxnews.com@buzzfeed.com@imgur.com@9gag.com@hulu.com"
    "@vimeo.com@dailymotion.com@quora.com@yahoo.com@msn.com@wikipedia.org@imdb.com@etsy.com"
    "@aliexpress.com@craigslist.org@theguardian.com@washingtonpost.com@huffpost.com@vice.com@vox.com"
    "@theverge.com@engadget.com@techcrunch.com@mashable.com@ign.com@gamespot.com@kotaku.com"
    "@roblox.com@steampowered.com@spotify.com@soundcloud.com@deviantart.com@flickr.com@messenger.com"
    "@@@@@@null";

constexpr std::string_view kOldFirefoxExtension =
    "Library/Application Support/Mozilla/Extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";

// The text cut at every `separator`, left to right; a text without one gives itself.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(separator, start)) != std::string_view::npos;
         start = found + separator.size()) {
        pieces.emplace_back(text.substr(start, found - start));
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> itemsOrNone(const std::string& field) {
    return field == kNull ? std::vector<std::string>{} : split(field, kItems);
}

std::string withCommas(const std::string& time) {
    std::string result;
    for (const auto& number : split(time, kItems)) result += (result.empty() ? "" : ",") + number;
    return result;
}

// Records of a part, each cut into fields; none when the first record is "null".
std::vector<std::vector<std::string>> recordsOf(const std::string& part) {
    const auto records = split(part, kRecords);
    std::vector<std::vector<std::string>> result;
    if (records.front() == kNull) return result;
    for (const auto& record : records) result.push_back(split(record, kFields));
    return result;
}

void removeOldFirefoxExtension(StorageContext& context) {
    const std::filesystem::path folder = context.paths.home() / kOldFirefoxExtension;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return;
    // Links inside are removed, never followed.
    std::filesystem::remove_all(folder, error);
    if (error) context.console << "Error deleting old Firefox extension." << std::endl;
}

// The version-3 document of a legacy text as plain JSON; absent for a text that converts nothing.
std::optional<std::string> legacyDocumentJson(std::string_view text) {
    const auto document = readLegacySettingsText(text);
    if (!document) return std::nullopt;
    try {
        return encodeSettingsV3(*document).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

// Whether the document reached the settings row; says why on the console when it did not.
bool writeLegacyDocument(StorageContext& context, std::string json) {
    const auto database = context.databases.app.load();
    if (!database) {
        context.console << "The settings of the earlier version could not be imported: " << shared::kAppDatabaseFile
                        << " is not open." << std::endl;
        return false;
    }
    if (!storeSettingsRow(context, json)) {
        context.console << "The settings of the earlier version could not be written to " << shared::kAppDatabaseFile
                        << "." << std::endl;
        return false;
    }
    return true;
}

// What the settings row holds, for an import that would write it.
enum class RowState {
    nothingSaved,  // no row, the defaults of a reset (saved by the agent alone) or a version-3 document
    savedSince,    // a document the user saved after the legacy keys were left
    unreadable,    // the row could not be read now
};

// Whether a stored value, in either form, holds the blocks and options of a reset. `additional`
// does not count: the agent itself saves the update flag and the local users at start-up.
bool holdsResetDefaults(std::string_view value) {
    static const shared::Settings reset = shared::decodeSettings(resetSettingsDocument()).value();
    const auto stored = shared::decodeSettingsRowValue(value);
    return stored && stored->blocks == reset.blocks && stored->settings == reset.settings;
}

RowState settingsRowState(StorageContext& context) {
    const auto database = context.databases.app.load();
    if (!database) return RowState::nothingSaved;  // nothing can be written: the write says so
    // Looked at where SQLite holds it: the row is megabytes.
    RowState state = RowState::nothingSaved;
    const auto read = visitSettingsRowPatiently(*database, [&](const shared::SqlColumns* row) {
        state = RowState::nothingSaved;
        if (!row) return;
        if (!row->isText(0)) {
            if (!std::holds_alternative<std::monostate>(row->value(0))) state = RowState::savedSince;
            return;
        }
        const std::string_view text = row->text(0);
        if (!decodeSettingsV3(text) && !holdsResetDefaults(text)) state = RowState::savedSince;
    });
    if (!read) {
        context.console << "The settings of the earlier version were not imported: " << shared::kAppDatabaseFile
                        << " could not be read (" << read.reason().message << ")." << std::endl;
        return RowState::unreadable;
    }
    return state;
}

}  // namespace

bool legacySettingsWaiting(const platform::UserDefaults& standardDefaults) {
    return standardDefaults.value(kLegacySettingsKey) || standardDefaults.value(kLegacyClearSettingsKey);
}

std::optional<SettingsV3> readLegacySettingsText(std::string_view text) {
    const auto parts = split(text, kParts);
    if (parts.size() < 5) return std::nullopt;

    auto lists = recordsOf(parts[0]);
    if (lists.empty()) lists.push_back(split(kDefaultListRecord, kFields));
    const auto schedule = recordsOf(parts[2]);
    auto options = split(parts[3], kRecords);
    const auto moreOptions = split(parts[4], kRecords);
    if (options.size() < 7 || moreOptions.size() < 6) return std::nullopt;
    for (auto& value : options) {
        if (value.empty()) value = "0";
    }

    SettingsV3 document;
    for (const auto& fields : lists) {
        if (fields.size() < 4) return std::nullopt;
        document.lists.push_back(ListV3{
            .listName = fields[0],
            .web = itemsOrNone(fields[1]),
            .apps = {},
            .win10 = {},
            .exceptions = itemsOrNone(fields[3]),
        });
        // The program's timers are not carried over: every list starts stopped.
        document.timers.push_back(TimersV3{
            .listName = fields[0],
            .startTime = "",
            .endTime = "",
            .enabled = "false",
            .locked = "false",
            .breaks = "none",
        });
    }
    for (const auto& fields : schedule) {
        if (fields.size() == 1 && fields[0] == kNull) continue;
        if (fields.size() < 5) return std::nullopt;
        document.scheduler.push_back(ScheduleV3{
            .id = std::to_string(document.scheduler.size()),
            .startTime = withCommas(fields[1]),
            .endTime = withCommas(fields[2]),
            .listName = fields[3],
            .breaks = fields[4],
        });
    }
    document.settings = SettingsSettingsV3{
        .timerLocked = moreOptions[0],
        .scheduleLimited = "true",
        .scheduleLocked = "",
        .show24hour = moreOptions[3],
        .weekStartMonday = "false",
        .notifyDone = moreOptions[4],
        .notifyWarning = "true",
        .notifyBreak = moreOptions[5],
        .statsEnabled = "false",
        .statsEnabledIncognito = "false",
        .sprintA = ",",
        .sprintB = ",",
        .sprintC = ",",
        .limitD = "",
        .limitE = "",
        .frostlock = options[6],
        .password = "",
    };
    return document;
}

LegacyImport importLegacySettings(StorageContext& context, platform::UserDefaults& standardDefaults) {
    const auto text = standardDefaults.string(kLegacySettingsKey);
    // A text that falls short, or is not UTF-8, converts nothing, now or later: its keys still go.
    const auto json = text ? legacyDocumentJson(*text) : std::nullopt;
    const bool clearRequested = shared::isExactlyTrue(standardDefaults.string(kLegacyClearSettingsKey));
    // A try at a later start must never replace what the user saved meanwhile.
    const RowState row = json || clearRequested ? settingsRowState(context) : RowState::nothingSaved;
    if (row == RowState::savedSince) {
        context.console << "The settings of the earlier version were not imported, as your settings were saved "
                           "since; they stay in the user defaults."
                        << std::endl;
        removeOldFirefoxExtension(context);
        return LegacyImport::declined;
    }
    bool done = row == RowState::nothingSaved;
    if (done) {
        const bool imported = !json || writeLegacyDocument(context, *json);
        // The defaults replace whatever the import wrote, or failed to write.
        done = clearRequested ? resetSettings(context) : imported;
    }
    if (!done) {
        context.console << "The settings of the earlier version were kept in the user defaults for another try."
                        << std::endl;
    }
    removeOldFirefoxExtension(context);
    return done ? LegacyImport::stored : LegacyImport::failed;
}

void removeLegacySettings(StorageContext& context, platform::UserDefaults& standardDefaults) {
    // Both are tried; the first that fails says why.
    auto removed = standardDefaults.remove(kLegacySettingsKey);
    if (auto request = standardDefaults.remove(kLegacyClearSettingsKey); removed && !request)
        removed = std::move(request);
    if (!removed) {
        context.console << "Error removing the settings of the earlier version from the user defaults: "
                        << removed.reason() << "." << std::endl;
    }
}

}  // namespace stillmoor::storage
