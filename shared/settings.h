#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/result.h"
#include "shared/text_list.h"

namespace stillmoor::shared {

// The settings document. Every scalar is text (flags "true"/"false", counts as decimal text);
// the texts the block engine keeps inside the fields are read by the engine, never here.

// One schedule entry of a block.
struct Schedule {
    std::string id;
    std::string startTime;
    std::string endTime;
    std::string breaks;  // JSON key "break"

    bool operator==(const Schedule&) const = default;
};

// One block; the member initialisers are the values of a new block.
struct Block {
    std::string enabled = "false";
    std::optional<std::string> autostart = "none";
    std::string type = "continuous";
    std::string timer;
    std::string startTime;
    std::optional<std::string> pomodoroTime = "";
    std::string lock = "none";
    std::string lockUnblock = "true";
    std::string restartUnblock = "true";
    std::string breaks = "none";  // JSON key "break"
    std::string password;
    std::string randomTextLength = "30";
    std::string window = "lock@9,0@17,0";
    std::string users = "all";
    TextList web;
    TextList exceptions;
    TextList apps;
    std::vector<Schedule> schedule;
    TextList customUsers;

    bool operator==(const Block&) const = default;
};

// The global options; the member initialisers are the defaults a missing option takes.
struct SubSettings {
    std::string show24hour = "false";
    std::string weekStart = "sunday";
    std::string theme = "light";
    std::string openStartup = "false";
    std::string closeToTray = "true";
    std::string showExtensionWarning = "false";
    std::optional<std::string> blockAllowance = "false";
    std::optional<std::string> showNoLockSet = "true";
    std::optional<std::string> showNoSchedule = "true";
    std::optional<std::string> showAutostart = "true";
    std::optional<std::string> showEditBreakSchedule = "true";
    std::optional<std::string> openStartupTray = "false";
    std::string notifyDone = "true";
    std::string notifyStart = "true";
    std::string notifyEnd = "true";
    std::string notifyBreak = "true";
    std::string notifyAllowance = "true";
    std::string notifyBlock = "true";
    std::string notifyWarning = "true";
    std::string notifyWarningPeriod = "2";
    std::string notifyWarningAllowance = "true";
    std::string notifyAllowancePeriod = "2";
    std::optional<std::string> notifyIntense = "false";
    std::optional<std::string> notifyDoneRange = "true";
    std::optional<std::string> notifyDoneDelay = "true";
    std::optional<std::string> notifyDelayStart = "true";
    std::optional<std::string> notifyBreakEnd = "true";
    std::optional<std::string> notifyAutostart = "true";
    std::optional<std::string> notifyWarningAutostart = "true";
    std::optional<std::string> notifyWarningAutostartPeriod = "2";
    std::string blockMode = "minimize";
    std::string frostlockMode = "false";
    std::string blockSplit = "false";
    std::string blockCharity = "false";
    std::string blockUnsupported = "false";
    std::string blockInstaller = "false";
    std::string blockTaskManager = "false";
    std::string blockTaskManagerChrome = "false";
    std::string blockTimeChange = "false";
    std::optional<std::string> blockLoginChange = "false";
    std::optional<std::string> blockUserChange = "false";
    std::optional<std::string> blockScreenTime = "false";
    std::string blockEmbedded = "false";
    std::string blockInactive = "false";
    std::string forceAllowFile = "false";
    std::string extensionGracePeriod = "60";
    std::string password;
    std::string passwordStrict = "false";
    std::string statsEnabled = "true";
    std::string statsEnabledIncognito = "true";
    std::string statsStrict = "false";

    bool operator==(const SubSettings&) const = default;
};

// Which value of an option blocks more, and so which changes the lock guard refuses while a block is
// locked.
enum class OptionStrictness {
    unclassified,        // no rule said: held as it is while a block is locked
    free,                // display, notifications, the page's own: nothing a lock depends on
    onIsStricter,        // a switch that blocks or records more when it is exactly "true"
    statisticsOn,        // `statsEnabled`: "true" records the use that allowances count from
    notFalseIsStricter,  // `blockCharity`: every value but "false" refuses the browsers' pause
    exitIsStricter,      // `blockMode`: every value but "minimize" ends blocked programs
    shorterIsStricter,   // `extensionGracePeriod`: fewer seconds before a browser is closed
    fixed,               // the settings password and what it guards: kept as they are
};

// The `blockMode` that only hides blocked programs; every other value ends them.
inline constexpr std::string_view kMinimizeMode = "minimize";

// One global option by its key: the member that holds it (always present, or optional).
struct SubSettingsOption {
    std::string_view key;
    std::variant<std::string SubSettings::*, std::optional<std::string> SubSettings::*> member;
    OptionStrictness strictness = OptionStrictness::unclassified;
};

inline constexpr std::size_t kSubSettingsOptionCount = 51;

// Every option in document order.
const std::array<SubSettingsOption, kSubSettingsOptionCount>& subSettingsOptions();

// The value of the option named `key`; absent for an unknown key or an absent optional option.
std::optional<std::string> subSettingsValue(const SubSettings& settings, std::string_view key);

// Which value of a block's field holds the block more, and so what the lock guard lets change on a
// locked block. Each names the rule that judges the field.
enum class BlockFieldStrictness {
    unclassified,          // no rule said: held as it is while the block is locked
    engineOwned,           // `timer`, `startTime`, `pomodoroTime`: kept by the engine, never the page's
    onIsStricter,          // `enabled`
    continuousIsStricter,  // `type`: running all the time, unless that brings a more generous break
    lock,                  // `lock`: only a lock that holds as long or longer
    lockingAutostart,      // `autostart`: a pending date that locks stays as it is
    falseIsStricter,       // `lockUnblock`, `restartUnblock`: "false" keeps the block on afterwards
    breaks,                // `break`: "none", or a break no more generous
    lockPassword,          // `password`: kept while a password lock holds
    randomTextLength,      // longer, where a lock or break of the block types a random text
    lockWindow,            // `window`: kept while a window lock holds
    accounts,              // `users`, `customUsers`: the accounts it applies to, never fewer
    entriesOnlyAdded,      // `web`, `apps`
    entriesOnlyRemoved,    // `exceptions`
    schedulePeriods,       // `schedule`: every period kept, in its place, with no more generous break
};

// How a save merges a block's field with the changes made to it meanwhile elsewhere.
enum class BlockFieldMerge {
    engineKept,       // the `engineOwned` fields: always as stored
    value,            // the writer's value where it changed it, else the stored one
    setting,          // `lock`, `break`: compared by their setting; the running state as stored
    entrySet,         // the lists: entries added or removed on either side
    schedulePeriods,  // `schedule`: periods added or removed on either side, by times and break
};

// The member of `Block` that holds a field.
using BlockMember = std::variant<std::string Block::*, std::optional<std::string> Block::*, TextList Block::*,
                                 std::vector<Schedule> Block::*>;

struct BlockField {
    std::string_view key;
    BlockMember member;
    BlockFieldStrictness strictness = BlockFieldStrictness::unclassified;
    BlockFieldMerge merge = BlockFieldMerge::value;
    // How a message names the field ("its lock"); for the fields whose changes can clash.
    std::string_view words;
};

inline constexpr std::size_t kBlockFieldCount = 19;

// Every field of a block by its JSON key, in document order: the codec reads and writes these.
const std::array<BlockField, kBlockFieldCount>& blockFields();

// The JSON keys the codec writes for a block, in document order.
std::vector<std::string> blockMemberKeys();

// Application state kept in the document; the member initialisers are its defaults.
struct Additional {
    std::string paused = "false";
    std::string updateAvailable = "false";
    std::string browserList;
    std::string forceExtensionInstall = "false";
    std::optional<std::string> scheduleShowAll = "false";
    std::optional<std::string> blocksOrder = "az";
    std::vector<std::string> win10;
    std::vector<std::string> users;

    bool operator==(const Additional&) const = default;
};

struct Settings {
    std::map<std::string, Block> blocks;  // by block name; the document gives them no order
    SubSettings settings;
    Additional additional;

    bool operator==(const Settings&) const = default;
};

// The exception that keeps files on this computer open in the browser, which new blocks get.
inline constexpr std::string_view kLocalFilesException = "file://*.*";

Block makeDefaultBlock();
SubSettings makeDefaultSubSettings();
Additional makeDefaultAdditional();

// Compact JSON, members in document order, absent optional fields left out. Absent only when a
// text is not valid UTF-8, which JSON cannot carry.
std::optional<std::string> encodeSettings(const Settings& settings);

// All or nothing: a missing or null required member, or any member of the wrong JSON type, fails
// the whole document, with the reason; unknown members are ignored; a missing or null global
// option takes its default.
Result<Settings> decodeSettings(std::string_view json);

// The same on the document as JSON values, for a caller that works on them and would otherwise
// write and read the text once more. Its texts are the document's: writing it fails where
// encodeSettings does.
nlohmann::ordered_json encodeSettingsValue(const Settings& settings);
Result<Settings> decodeSettingsValue(const nlohmann::ordered_json& document);

}  // namespace stillmoor::shared
