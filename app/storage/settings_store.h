#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "app/storage/database_files.h"
#include "app/storage/storage_context.h"
#include "platform/done.h"
#include "shared/result.h"
#include "shared/set_aside_copies.h"
#include "shared/settings_row.h"

namespace stillmoor::storage {

inline constexpr std::string_view kSettingsResetMessage =
    "Something went wrong while reading your settings. Unfortunately your settings had to be reset.";

// How often a read that start-up depends on is tried before the file counts as unreadable. Each
// attempt waits for a lock held elsewhere as long as the connection's busy wait does, so together
// they outlast a passing lock.
inline constexpr int kPatientReadAttempts = 6;

// Copies of unreadable settings values kept beside "data-app.db"; the oldest go beyond this many.
inline constexpr std::string_view kUnreadableCopyPrefix = "data-app.db.unreadable-";
inline constexpr std::size_t kUnreadableCopiesKept = shared::kCopiesKept;

// Where "data-app.db" goes when it is found to be no database while the agent holds the settings,
// followed by the local date and time and a number (shared::newCopyPath): its place is taken by a
// new file holding those settings.
inline constexpr std::string_view kNotADatabasePrefix = "data-app.db.not-a-database-";
// The same for a database found damaged, kept so for a later recovery; its copies are not those
// of kUnreadableCopyPrefix and count nothing against them.
inline constexpr std::string_view kDamagedPrefix = "data-app.db.damaged-";
// The same for a damaged statistics file, moved aside by the agent alone:
// "<file>.damaged-<local date and time>.<number>".
inline constexpr std::string_view kDamagedMark = ".damaged-";
static_assert(kDamagedPrefix.ends_with(kDamagedMark));
// The same for one whose table "settings" is not the one the agent makes (made again by another
// account as a view, without its key, with an index of its own or a column that takes NULL).
inline constexpr std::string_view kOtherTablePrefix = "data-app.db.other-table-";
// The same for a statistics file one of whose tables is not the one the programs make, moved aside
// by the agent alone: "<file>.other-table-<local date and time>.<number>".
inline constexpr std::string_view kOtherTableMark = ".other-table-";
static_assert(kOtherTablePrefix.ends_with(kOtherTableMark));
// The same for one that holds a value, or a definition, longer than any the agent stores, which no
// connection to it reads (platform::read_limits::kSettingsRow).
inline constexpr std::string_view kTooLargePrefix = "data-app.db.too-large-";
// The same for a statistics file: "<file>.too-large-<local date and time>.<number>".
inline constexpr std::string_view kTooLargeMark = ".too-large-";
static_assert(kTooLargePrefix.ends_with(kTooLargeMark));

// The document a reset stores, in plain form: the codec's defaults with a first block of websites
// and a few options of its own.
std::string_view resetSettingsDocument();

// The query of the row "settings": its value is the first column of the only row.
using shared::selectSettingsRow;
// shared::visitSettingsRow, asked again while it fails (see kPatientReadAttempts); `visit` is
// called again at each read that follows a failed one.
shared::SqlStatus visitSettingsRowPatiently(shared::Database& database,
                                            const std::function<void(const shared::SqlColumns* row)>& visit);

// Inserts the row "settings" with `value`, replacing the row there is, and reads it back in the
// same transaction; false when that failed or the row read back is not `value`. Only into a table
// "settings" of the agent's own definition (shared::tableDifference), made first where there is
// none.
[[nodiscard]] bool writeSettingsRow(shared::Database& database, std::string value);
// The same through the connection there is, as a save stores it (saveSettings) otherwise: a file
// that can never take the row is moved aside, and the row stored in the file made again. For a
// value that is not the document in memory (a reset, an import, a conversion).
[[nodiscard]] bool storeSettingsRow(StorageContext& context, std::string value);

// Moves the statistics file `file` aside as a new copy named `prefix` (shared::setDatabaseAside),
// so that the next reopening makes it again, as at first start (so does the next start, should a
// stop cut it short), and says so on the console: its name, `what`, the new path and `after`. The
// copy holds what the file read as through its connection: the log's pages are copied into it
// first, or where a reader holds some back (or the file takes none), the log goes with it, and the
// console says so where it cannot. Why it could not be moved otherwise, when it then stays. The
// settings file, never missing at its path, is replaced instead (replaceSettingsFile).
platform::Done setAsideFile(StorageContext& context, Databases& databases, const DatabaseFile& file,
                            std::string_view prefix, std::string_view what, std::string_view after)
    REQUIRES(databases.reopenMutex);

// Keeps a settings value that is about to be replaced because it cannot be read: a new file
// "data-app.db.unreadable-<local date and time>.<number>" (0600) beside the database, named in one
// console line; older copies beyond the last few are removed. Absent when no copy could be
// written, in which case the value must not be replaced.
std::optional<std::filesystem::path> keepUnreadableSettings(StorageContext& context, std::string_view value);

// Replaces the current settings with the stored document. Only a row read in the scrambled form
// counts as stored; one read plain is stored scrambled by the next save (a tick's at the latest).
// No save runs between the read and the replacement, so the document held is never an older row
// than the one a save stored meanwhile. A missing row or a NULL value resets the settings silently
// when none are held; while they are, another program removed the row, and the settings in use are
// stored there again (saveSettings) and told, as the tick does (lookAtChangedFiles): nothing held
// is ever reset for a row taken away. A value that cannot be read (not text, not in either stored
// form, not a document) is first kept aside (keepUnreadableSettings) and then reset; the reset
// message is printed for text once the reset has succeeded. An earlier version's document left by a
// conversion that could not be stored is converted in memory and saved instead. A read that keeps
// failing (a locked or damaged file, the row "settings" more than once) changes nothing and says so
// on the console; while the settings are held, a file that is no database, is damaged, or whose
// table is not the agent's is moved aside and made again by a save instead (saveSettings). Without
// a connection nothing happens, and nothing either while the document in memory holds a change
// whose save failed (until a save stores it: a reload would drop it) or while a start-up step the
// row depends on is undone (Databases::settingsStepsUndone), when the row is only read to tell on
// the console why it cannot be.
void loadSettings(StorageContext& context);

// What the settings file holds in place of the row "settings" when another program removed it.
inline constexpr std::string_view kNoSettingsTable = "holds no table \"settings\"";
inline constexpr std::string_view kNoSettingsRow = "holds no row \"settings\"";
// Tells that the settings file `holds` one of the above, and that the settings in use are stored
// there again.
void tellSettingsRemoved(std::ostream& console, std::string_view holds);

// The start of the console line a failed save prints, followed by the reason.
inline constexpr std::string_view kSettingsSaveErrorPrefix = "Error saving your settings: ";
// The console line of the first save that stores the document after one failed.
inline constexpr std::string_view kSettingsStoredAgainLine =
    "Your settings are saved again, with every change kept since the failed save.";

// Why a save stored nothing.
enum class SaveFailure { nothingLoaded, noConnection, notEncodable, notWritten };
using SaveResult = shared::Result<void, SaveFailure>;

// Stores a copy of the current settings in scrambled form, marks it stored and copies the log into
// the file, so that the file alone holds it. It counts as stored only when the row read back in
// the write's transaction is the one written. A "data-app.db" that can never take it is moved aside
// and made again with the document, each told in one console line: one that is no database at all
// (another file moved over it; kNotADatabasePrefix), one found damaged (kDamagedPrefix), or one
// whose table "settings" is not the agent's (kOtherTablePrefix), which each save looks at, or one
// holding more than the agent ever stores (kTooLargePrefix); the same when a load finds it so while
// the document is held. Where it cannot be moved the save fails, and
// says why. Saves run one at a time; a save asked for while another runs waits and then stores
// the document as it is by then. A file that was removed or replaced under the agent, or could
// not be opened, is opened again first (reopenMovedDatabases);
// while it cannot be, or waits for a reader of the old one, nothing is written or counts as stored.
// A document that could not be stored stays in memory for the next save; the first failure of a
// series prints one console line (another only when the reason changes), and the save that ends it
// another.
SaveResult saveSettings(StorageContext& context);

// The store of saveSettings, for a caller that encoded the document in memory itself (`document` as
// `json`, absent when it did not encode) while it held it, and holds the saving lock since, so
// that no later document is stored before it.
SaveResult storeEncodedSettings(StorageContext& context, const shared::Settings& document,
                                std::optional<std::string> json) REQUIRES(context.currentSettings.savingMutex());

// Stores the default document in plain form and loads it, with no save in between; the load does
// not reset again. A failed write shows an alert and loads nothing. True when the defaults were
// stored.
bool resetSettings(StorageContext& context);

}  // namespace stillmoor::storage
