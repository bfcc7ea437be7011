#include "app/storage/settings_store.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/storage/database_files.h"
#include "app/storage/moved_databases.h"
#include "app/storage/schema.h"
#include "app/storage/v3_conversion.h"
#include "platform/freed_memory.h"
#include "platform/mutex.h"
#include "shared/control_characters.h"
#include "shared/database_file_names.h"
#include "shared/database_log_files.h"
#include "shared/set_aside_copies.h"
#include "shared/settings.h"
#include "shared/settings_row.h"

namespace stillmoor::storage {
namespace {

constexpr std::string_view kWriteSql = "INSERT OR REPLACE INTO \"settings\" (\"key\", \"value\") VALUES (?, ?)";

// Writes the row and reads it back in the same transaction, into a table "settings" of the agent's
// own definition, made when it is missing. Its definition is every account's to replace, at any
// moment: another table can refuse every save, run what it holds inside it, or take a row and keep
// another. Triggers and views are off, and such a table is never written: `difference` then says how
// it differs.
shared::SqlStatus writeAndReadBack(shared::Database::Transaction& statements, std::string& value,
                                   std::string& difference) {
    auto differs = shared::tableDifference(statements, settingsTable());
    if (!differs) return shared::Failed{differs.reason()};
    if (!differs->empty()) {
        difference = std::move(*differs);
        return shared::Failed{
            shared::SqlError{0, "the table settings is not the one the agent makes (" + difference + ")"}};
    }
    if (auto made = statements.run(createTableSql(settingsTable())); !made) return made.status();
    // The value is bound where it lies and handed back: it is megabytes, and a copy of it costs
    // more than its write.
    std::vector<shared::SqlValue> row;
    row.reserve(2);
    row.emplace_back(std::string(shared::kSettingsRowKey));
    row.emplace_back(std::move(value));
    const auto written = statements.run(kWriteSql, row);
    value = std::move(std::get<std::string>(row[1]));
    if (!written) return written.status();
    const auto holds = shared::settingsRowHolds(statements, value);
    if (!holds) return shared::Failed{holds.reason()};
    if (!*holds) return shared::Failed{shared::SqlError{0, "the settings row read back is not the one written"}};
    return {};
}

// What a reset gives a new user, on top of the codec's defaults: one block of popular distracting
// websites, and its own choice of six options.
shared::Settings resetDocument() {
    shared::Block block = shared::makeDefaultBlock();
    block.pomodoroTime.reset();
    block.randomTextLength = "";
    block.window = "";
    block.web = {"9gag.com",   "discord.com",   "facebook.com",  "fandom.com",   "hulu.com",
                 "imgur.com",  "instagram.com", "messenger.com", "netflix.com",  "pinterest.com",
                 "poki.com",   "reddit.com",    "roblox.com",    "snapchat.com", "tiktok.com",
                 "tumblr.com", "twitch.tv",     "twitter.com",   "x.com",        "youtube.com"};
    block.exceptions = {std::string(shared::kLocalFilesException)};
    shared::Settings settings;
    settings.blocks["Distractions"] = std::move(block);
    shared::SubSettings& options = settings.settings;
    options.theme = "system";
    options.showExtensionWarning = "true";
    options.showAutostart = "false";
    options.openStartupTray = "true";
    options.blockMode = "exit";
    options.passwordStrict = "blocks,stats,settings";
    return settings;
}

// The options as a reset writes them, in its own order; "blockLoginChange" and "blockScreenTime"
// are left out, so they read at their defaults.
constexpr std::array<std::string_view, 49> kResetOptionOrder = {
    "show24hour",
    "weekStart",
    "theme",
    "closeToTray",
    "openStartup",
    "showExtensionWarning",
    "blockAllowance",
    "showNoLockSet",
    "showNoSchedule",
    "showAutostart",
    "showEditBreakSchedule",
    "openStartupTray",
    "notifyDone",
    "notifyStart",
    "notifyEnd",
    "notifyBreak",
    "notifyAllowance",
    "notifyBlock",
    "notifyWarning",
    "notifyWarningPeriod",
    "notifyWarningAllowance",
    "notifyAllowancePeriod",
    "notifyIntense",
    "notifyDoneRange",
    "notifyDoneDelay",
    "notifyDelayStart",
    "notifyBreakEnd",
    "notifyAutostart",
    "notifyWarningAutostart",
    "notifyWarningAutostartPeriod",
    "blockMode",
    "frostlockMode",
    "blockCharity",
    "blockSplit",
    "blockUnsupported",
    "blockInstaller",
    "blockTaskManager",
    "blockTaskManagerChrome",
    "blockTimeChange",
    "blockUserChange",
    "blockEmbedded",
    "blockInactive",
    "forceAllowFile",
    "extensionGracePeriod",
    "password",
    "passwordStrict",
    "statsEnabled",
    "statsEnabledIncognito",
    "statsStrict",
};

// Compact, in the codec's order but for the options, which take the order above.
std::string resetDocumentText() {
    const shared::Settings settings = resetDocument();
    auto document = nlohmann::ordered_json::parse(shared::encodeSettings(settings).value());
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    for (const auto key : kResetOptionOrder)
        options[std::string(key)] = shared::subSettingsValue(settings.settings, key).value();
    document["settings"] = std::move(options);
    return document.dump();
}

// Whether what is found wrong with the file through `database` may move it aside. Not through a
// connection opened as on read-only media: that takes no account of writes made underneath, so a
// sound file can read as damaged through it.
bool movesAsideWhatItFinds(const shared::Database& database) { return !database.openedImmutable(); }

// Why "data-app.db" is moved aside while the settings are held, and the start of its new name.
struct AsideReason {
    std::string_view prefix;
    std::string what;  // for the console, after the file's name
};

// The reason a failure found through `database` gives to move the file aside: a file that is no
// database, is damaged, or holds a value or definition longer than any the agent stores (which
// the connection refuses to read, or to read past) can never take a save. Anything else (a lock, a
// full disk) passes.
std::optional<AsideReason> asideReasonOf(const shared::SqlError& error, const shared::Database& database) {
    if (!movesAsideWhatItFinds(database)) return std::nullopt;
    if (error.notADatabase()) return AsideReason{kNotADatabasePrefix, "is no database (" + error.message + ")"};
    if (error.damaged()) return AsideReason{kDamagedPrefix, "is damaged (" + error.message + ")"};
    if (error.tooBig()) {
        return AsideReason{kTooLargePrefix, "holds more than the agent ever stores (" + error.message + ")"};
    }
    return std::nullopt;
}

// The settings row as read: a document, nothing to read, a value that cannot be read (kept in
// `value` for the copy), a read that failed (its error in `value`), or a table not the agent's,
// left unread.
struct RowRead {
    enum class Kind { loaded, absent, unreadable, failed, otherTable } kind;
    std::string value;
    bool text = false;  // the unreadable value is text
    // Why the read failed, when it did.
    shared::SqlError error;
};

// The bytes of a stored value that is not text, as a copy holds them.
std::string bytesOf(const shared::SqlValue& value) {
    if (const auto* blob = std::get_if<shared::SqlBlob>(&value)) return blob->bytes;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
    return {};
}

// The row as it is now noted as written or read through `database`, its count of others' commits
// taken before (`dataVersion`): a commit after that count makes it differ, never pass unseen.
void noteRow(Databases& databases, const std::shared_ptr<shared::Database>& database,
             std::optional<std::int64_t> dataVersion) {
    platform::MutexLock lock(databases.reopenMutex);
    databases.appRowConnection = database;
    databases.appRowDataVersion = dataVersion;
}

void forgetRow(Databases& databases) REQUIRES(databases.reopenMutex) {
    databases.appRowConnection.reset();
    databases.appRowDataVersion.reset();
}

// Whether the row holds what the agent last wrote or read there: through the connection there is,
// to the file at its path, and nobody committed to it since.
bool rowUnchanged(Databases& databases) {
    platform::MutexLock lock(databases.reopenMutex);
    const auto database = databases.app.load();
    if (!database || database != databases.appRowConnection.lock() || !databases.appRowDataVersion) return false;
    if (databases.app.awaitsReplacement() || database->openedImmutable() || database->fileMoved()) return false;
    return database->dataVersion() == databases.appRowDataVersion;
}

// Under the saving lock from the data version through the note, so that no save stores a newer
// document in between: the older row read would be taken back over it and noted as stored, and
// every later save skipped while the row holds another document. `judgeTable`: a table not the
// agent's is left unread.
RowRead readSettingsRow(StorageContext& context, const std::shared_ptr<shared::Database>& connection,
                        bool judgeTable = false) REQUIRES(context.currentSettings.savingMutex()) {
    const platform::FileSystem& fileSystem = context.fileSystem;
    shared::Database& database = *connection;
    const auto dataVersion = database.dataVersion();
    // Judged after the count, never before: a table made otherwise between the two would pass, be
    // noted with the row, and never be looked at again.
    if (judgeTable && movesAsideWhatItFinds(database)) {
        const auto difference = shared::tableDifference(database, settingsTable());
        if (difference && !difference->empty()) return {RowRead::Kind::otherTable, {}, false, {}};
    }
    // Decoded where SQLite holds it, and copied only to be kept aside: the value is megabytes.
    RowRead row{RowRead::Kind::absent, {}, false, {}};
    std::optional<shared::Settings> settings;
    bool scrambled = false;
    const auto read = visitSettingsRowPatiently(database, [&](const shared::SqlColumns* found) {
        row = {RowRead::Kind::absent, {}, false, {}};
        settings.reset();
        if (!found) return;
        if (!found->isText(0)) {
            const auto value = found->value(0);
            if (!std::holds_alternative<std::monostate>(value))
                row = {RowRead::Kind::unreadable, bytesOf(value), false, {}};
            return;
        }
        const std::string_view text = found->text(0);
        auto decoded = shared::decodeSettingsRowValue(text);
        if (!decoded) {
            row = {RowRead::Kind::unreadable, std::string(text), true, {}};
            return;
        }
        settings = std::move(*decoded);
        scrambled = shared::inScrambledForm(text);
    });
    if (!read) {
        return {RowRead::Kind::failed, describeReadFailure(fileSystem, database.file(), read.reason()), false,
                read.reason()};
    }
    if (!settings) return row;
    // A plain row is not stored until a save scrambles it.
    context.currentSettings.replaceWithStored(std::move(*settings), scrambled);
    noteRow(context.databases, scrambled ? connection : nullptr, scrambled ? dataVersion : std::nullopt);
    return {RowRead::Kind::loaded, {}, false, {}};
}

void tellReadFailure(StorageContext& context, const std::string& error) {
    context.console << "Error reading your settings: " << error << ". They were left untouched and are not in use."
                    << std::endl;
}

// What a load does once it has read the row through `database`, the saving lock let go of: the
// saves and the reset it makes take it themselves. `held`: settings were held before the read.
void afterRead(StorageContext& context, shared::Database& database, const RowRead& row, bool held,
               bool resetWhenUnreadable) {
    if (held && row.kind == RowRead::Kind::absent) {
        // Taken away since, or the table made again empty after it was looked at: the settings in
        // use go back, never the defaults over them.
        tellSettingsRemoved(context.console, kNoSettingsRow);
        (void)saveSettings(context);
        return;
    }
    if (row.kind == RowRead::Kind::failed) {
        // The same in place of one that is no database, is damaged or holds too much. Without
        // settings held, nothing is reset over such a file: it is all there is.
        if (held && asideReasonOf(row.error, database)) {
            (void)saveSettings(context);
            return;
        }
        // Whatever the file holds stays there: a lock passes, and with no settings held a damaged
        // file is all there is, the user's to recover.
        tellReadFailure(context, row.value);
        return;
    }
    // The load inside a reset stops here, so a row that keeps failing cannot reset forever.
    if (row.kind == RowRead::Kind::loaded || !resetWhenUnreadable) return;
    if (row.text) {
        // An earlier version's document whose conversion could not be stored at start-up: used as
        // converted, and saved until a save lands, never reset.
        if (auto converted = convertedV3Document(row.value, context.clock)) {
            context.currentSettings.replace(std::move(*converted));
            (void)saveSettings(context);
            return;
        }
    }
    if (row.kind == RowRead::Kind::unreadable && !keepUnreadableSettings(context, row.value)) {
        context.console << "Your settings could not be read, nor kept aside, so they were left untouched." << std::endl;
        return;
    }
    // Text that cannot be read earns the message; a value of another type is reset quietly.
    if (resetSettings(context) && row.text) context.console << kSettingsResetMessage << std::endl;
}

void load(StorageContext& context, bool resetWhenUnreadable) {
    auto database = context.databases.app.load();
    if (!database) return;
    const bool held = context.currentSettings.loaded();
    std::optional<RowRead> row;
    {
        platform::MutexLock saving(context.currentSettings.savingMutex());
        // Nothing to read: the row holds the document in force, as nobody wrote it since.
        if (held && context.currentSettings.isAsLastStored() && rowUnchanged(context.databases)) return;
        row = readSettingsRow(context, database, held);
    }
    // Settings held in memory go into a new file in place of one whose table is not the agent's,
    // which the save moves aside and tells.
    if (row->kind == RowRead::Kind::otherTable) {
        (void)saveSettings(context);
        return;
    }
    afterRead(context, *database, *row, held, resetWhenUnreadable);
    // The row, its text and what decoding it took: as much as the document several times over,
    // which the agent would otherwise hold until it ends.
    row.reset();
    platform::returnFreedMemory();
}

// Moves "data-app.db" aside and puts a new one holding `value` in its place; why it could not be
// moved otherwise (it then stays, and the save fails as it did).
platform::Done setAsideAppFile(StorageContext& context, Databases& databases, const AsideReason& reason,
                               std::string_view value) REQUIRES(databases.reopenMutex) {
    return replaceSettingsFile(context, databases, reason.prefix, reason.what + "; it was moved aside to ",
                               ", and the settings in use are stored in a new one.", value);
}

// Why a save stored nothing, as the console tells it; empty when there is nothing to tell.
std::string failureText(const SaveResult& outcome, std::string_view error) {
    if (outcome.ok()) return {};
    switch (outcome.reason()) {
        case SaveFailure::nothingLoaded:
            return {};
        case SaveFailure::noConnection:
            return "the settings database is not open";
        case SaveFailure::notEncodable:
            return "a text in them is not valid UTF-8";
        case SaveFailure::notWritten:
            return std::string(error);
    }
    return {};
}

// Stores `value` as the row "settings" of the file at its path, the files due to be opened again
// opened first where `reopenFirst`, and in any case once it was moved aside; why not in `error`,
// for the console, when it could not be written.
// The connection a value was written through, and its count of others' commits just before.
struct Written {
    std::shared_ptr<shared::Database> connection;
    std::optional<std::int64_t> dataVersion;
};

SaveResult storeValue(StorageContext& context, std::string value, bool reopenFirst, std::string& error,
                      Written* written = nullptr) {
    SaveResult outcome;
    // A file found gone is opened again first; SQLite may find it gone only at the write, when
    // it is moved in between: then once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Held to the end of the write, so that no reopening starts between the look and it.
        platform::MutexLock reopening(context.databases.reopenMutex);
        if (reopenFirst || attempt > 0) (void)reopenMovedDatabasesLocked(context, context.databases);
        auto database = context.databases.app.load();
        if (!database) {
            outcome = shared::Failed{SaveFailure::noConnection};
            break;
        }
        // The old connection waits for a reader to let go of it: its log is no longer at the
        // path, so a write there would be lost with it.
        if (context.databases.app.awaitsReplacement()) {
            outcome = shared::Failed{SaveFailure::notWritten};
            error = std::string(shared::kAppDatabaseFile) +
                    " or its write-ahead log was removed or replaced, and it is opened again once nothing reads "
                    "the old one";
            break;
        }
        // A write into a file that is no longer there would pass for stored and be lost.
        if (database->fileMoved()) {
            outcome = shared::Failed{SaveFailure::notWritten};
            error = std::string(shared::kAppDatabaseFile) + " was removed or replaced and could not be opened again";
            break;
        }
        // Nothing can be written there until it is opened as usual; nor is what it reads ever
        // taken for a damaged file.
        if (database->openedImmutable()) {
            outcome = shared::Failed{SaveFailure::notWritten};
            error =
                std::string(shared::kAppDatabaseFile) + " was opened for reading only, as its folder cannot be written";
            break;
        }
        // The row is no longer known to be the document in memory, until this write is.
        forgetRow(context.databases);
        std::string difference;
        const auto dataVersion = database->dataVersion();
        const shared::SqlStatus stored = database->transaction(
            [&](shared::Database::Transaction& step) { return writeAndReadBack(step, value, difference); });
        if (stored.ok()) {
            if (written) *written = {database, dataVersion};
            // The row is stored either way: what this leaves in the log the next tick copies.
            (void)checkpointLog(*database);
            outcome = {};
            break;
        }
        outcome = shared::Failed{SaveFailure::notWritten};
        error = stored.reason().message;
        // A file that can never take the save goes, with the settings held stored in a new one.
        // A lock passes, and a full disk is freed. A value longer than any the agent stores is
        // refused as too long by every file.
        auto aside = asideReasonOf(stored.reason(), *database);
        if (aside && stored.reason().tooBig() && value.size() > shared::kLargestStoredSettingsValue) {
            aside.reset();
        }
        if (!difference.empty() && movesAsideWhatItFinds(*database)) {
            aside =
                AsideReason{kOtherTablePrefix, "holds a settings table the agent did not make (" + difference + ")"};
        }
        bool setAside = false;
        if (aside) {
            const auto moved = setAsideAppFile(context, context.databases, *aside, value);
            setAside = static_cast<bool>(moved);
            if (!setAside) error += "; it could not be moved aside: " + moved.reason();
        }
        if (!setAside && !stored.reason().fileMoved()) break;
    }
    return outcome;
}

}  // namespace

std::string_view resetSettingsDocument() {
    static const std::string text = resetDocumentText();
    return text;
}

shared::SqlStatus visitSettingsRowPatiently(shared::Database& database,
                                            const std::function<void(const shared::SqlColumns* row)>& visit) {
    shared::SqlStatus read = shared::visitSettingsRow(database, visit);
    for (int attempt = 1; attempt < kPatientReadAttempts && !read; ++attempt)
        read = shared::visitSettingsRow(database, visit);
    return read;
}

bool writeSettingsRow(shared::Database& database, std::string value) {
    std::string difference;
    return database
        .transaction([&](shared::Database::Transaction& step) { return writeAndReadBack(step, value, difference); })
        .ok();
}

bool storeSettingsRow(StorageContext& context, std::string value) {
    std::string error;
    return storeValue(context, std::move(value), false, error).ok();
}

std::optional<std::filesystem::path> keepUnreadableSettings(StorageContext& context, std::string_view value) {
    const auto folder = context.paths.sharedFolder();
    const auto path = shared::newCopyPath(context.fileSystem, folder, kUnreadableCopyPrefix, context.clock.now());
    // The folder is open to every account: the copy is made new, never through a planted link,
    // and readable by its owner alone, as it may hold passwords.
    constexpr unsigned kOwnerOnly = 0600;
    switch (context.fileSystem.createExclusive(path, kOwnerOnly, value)) {
        case platform::CreateResult::created:
            context.console << "Your settings could not be read; they were kept in " << shared::shownPath(path) << "."
                            << std::endl;
            shared::removeOldCopies(context.fileSystem, folder, kUnreadableCopyPrefix, path.filename().string());
            return path;
        case platform::CreateResult::alreadyExists:
            return std::nullopt;
        case platform::CreateResult::failed:
            // A partial copy is no copy; ignored, as one left behind goes with the oldest copies.
            (void)context.fileSystem.remove(path);
            return std::nullopt;
    }
    return std::nullopt;
}

platform::Done setAsideFile(StorageContext& context, Databases& databases, const DatabaseFile& file,
                            std::string_view prefix, std::string_view what, std::string_view after) {
    // The copy holds what was judged, which may stand in the log alone: its pages go into the file
    // where all of them can (copying pages runs nothing stored), or else the log goes with it.
    std::optional<platform::FileIdentity> log;
    const auto connection = (databases.*file.handle).load();
    if (!connection || shared::checkpointLog(*connection) != shared::Checkpoint::complete) {
        log = (databases.*file.logFiles).log;
    }
    const auto aside = shared::setDatabaseAside(context.fileSystem, context.paths.sharedFolder() / file.name, prefix,
                                                context.clock.now(), log);
    if (!aside) return shared::failed(aside.reason());
    databases.*file.setAside = true;
    context.console << file.name << " " << what << shared::shownPath(aside->path);
    if (!aside->logLeft.empty()) {
        context.console << " (its write-ahead log, with its newest pages, could not go with it: " << aside->logLeft
                        << ")";
    }
    context.console << after << std::endl;
    return {};
}

void tellSettingsRemoved(std::ostream& console, std::string_view holds) {
    console << shared::kAppDatabaseFile << " " << holds
            << ", which another program removed; the settings in use are stored there again." << std::endl;
}

void loadSettings(StorageContext& context) {
    // A change whose save failed is newer than the row: reading the row again would drop it, while
    // the next save that succeeds stores it.
    if (context.currentSettings.saveFailedSinceStored()) return;
    if (context.databases.settingsStepsUndone) {
        // Read only to tell why it cannot be used yet: what the row holds may still change.
        auto database = context.databases.app.load();
        if (!database) return;
        if (const auto read = visitSettingsRowPatiently(*database, [](const shared::SqlColumns*) {}); !read) {
            tellReadFailure(context, describeReadFailure(context.fileSystem, database->file(), read.reason()));
        }
        return;
    }
    load(context, true);
}

SaveResult saveSettings(StorageContext& context) {
    platform::MutexLock saving(context.currentSettings.savingMutex());
    const auto current = context.currentSettings.copy();
    if (!current) return shared::Failed{SaveFailure::nothingLoaded};
    // Nothing to store: the row holds this document, and nobody wrote the file since. A month's
    // document takes seconds to store, and the start and each wake save whether or not a block
    // started.
    if (context.currentSettings.isAsLastStored() && rowUnchanged(context.databases)) return {};
    return storeEncodedSettings(context, *current, shared::encodeSettings(*current));
}

SaveResult storeEncodedSettings(StorageContext& context, const shared::Settings& document,
                                std::optional<std::string> json) {
    const bool failedBefore = context.currentSettings.saveFailedSinceStored();
    SaveResult outcome;
    std::string error;
    if (!json) {
        outcome = shared::Failed{SaveFailure::notEncodable};
    } else {
        Written written;
        outcome = storeValue(context, shared::encodeStoredSettings(*json, context.storedSettingsShift), true, error,
                             &written);
        if (outcome.ok()) {
            context.currentSettings.markStored(document);
            noteRow(context.databases, written.connection, written.dataVersion);
        }
    }
    if (outcome.ok()) {
        if (failedBefore) context.console << kSettingsStoredAgainLine << std::endl;
    } else if (const std::string why = failureText(outcome, error); context.currentSettings.markSaveFailed(why)) {
        // Told once for a series of failures (a save is tried again every second) unless the
        // reason changes.
        context.console << kSettingsSaveErrorPrefix << why << ". The change is kept until the next save." << std::endl;
    }
    return outcome;
}

bool resetSettings(StorageContext& context) {
    if (!context.databases.app.load()) return false;
    const bool held = context.currentSettings.loaded();
    bool stored = false;
    std::shared_ptr<shared::Database> database;
    std::optional<RowRead> row;
    {
        // From the write through its read, so that no save comes between them: it would store the
        // document held over the defaults, or leave the row apart from what the read holds.
        platform::MutexLock saving(context.currentSettings.savingMutex());
        stored = storeSettingsRow(context, std::string(resetSettingsDocument()));
        // The write may have made the file again.
        database = stored ? context.databases.app.load() : nullptr;
        if (database) row = readSettingsRow(context, database);
    }
    if (!stored) {
        context.alerts.runModal(platform::Alert{
            .title = "There was a problem",
            .message = "Unfortunately, something went wrong while resetting your settings.",
            .buttons = {"OK"},
        });
        return false;
    }
    // The load inside a reset resets no more.
    if (row) afterRead(context, *database, *row, held, false);
    return true;
}

}  // namespace stillmoor::storage
