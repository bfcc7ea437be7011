#include "shared/settings.h"

#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "shared/json_record.h"
#include "shared/json_text_reader.h"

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

#define STILLMOOR_FIELD(key, name, strictness, merge, words) \
    BlockField { key, &Block::name, BlockFieldStrictness::strictness, BlockFieldMerge::merge, words }

constexpr std::array<BlockField, kBlockFieldCount> kBlockFields{
    STILLMOOR_FIELD("enabled", enabled, onIsStricter, value, "whether it runs"),
    STILLMOOR_FIELD("autostart", autostart, lockingAutostart, value, "its autostart"),
    STILLMOOR_FIELD("type", type, continuousIsStricter, value, "when it runs"),
    STILLMOOR_FIELD("timer", timer, engineOwned, engineKept, ""),
    STILLMOOR_FIELD("startTime", startTime, engineOwned, engineKept, ""),
    STILLMOOR_FIELD("pomodoroTime", pomodoroTime, engineOwned, engineKept, ""),
    STILLMOOR_FIELD("lock", lock, lock, setting, "its lock"),
    STILLMOOR_FIELD("lockUnblock", lockUnblock, falseIsStricter, value, "what happens when its lock ends"),
    STILLMOOR_FIELD("restartUnblock", restartUnblock, falseIsStricter, value, "what happens when its lock ends"),
    STILLMOOR_FIELD("break", breaks, breaks, setting, "its break or time budget"),
    STILLMOOR_FIELD("password", password, lockPassword, value, "its password"),
    STILLMOOR_FIELD("randomTextLength", randomTextLength, randomTextLength, value, "its random text"),
    STILLMOOR_FIELD("window", window, lockWindow, value, "its time window"),
    STILLMOOR_FIELD("users", users, accounts, value, "whom it applies to"),
    STILLMOOR_FIELD("web", web, entriesOnlyAdded, entrySet, ""),
    STILLMOOR_FIELD("exceptions", exceptions, entriesOnlyRemoved, entrySet, ""),
    STILLMOOR_FIELD("apps", apps, entriesOnlyAdded, entrySet, ""),
    STILLMOOR_FIELD("schedule", schedule, schedulePeriods, schedulePeriods, ""),
    STILLMOOR_FIELD("customUsers", customUsers, accounts, entrySet, ""),
};

#undef STILLMOOR_FIELD

// The members of the records listed by hand, with their keys in document order.
template <class Member>
struct NamedMember {
    std::string_view key;
    Member member;
};

constexpr auto kScheduleMembers = std::to_array<NamedMember<std::string Schedule::*>>({
    {"id", &Schedule::id},
    {"startTime", &Schedule::startTime},
    {"endTime", &Schedule::endTime},
    {"break", &Schedule::breaks},
});

using AdditionalMember = std::variant<std::string Additional::*, std::optional<std::string> Additional::*,
                                      std::vector<std::string> Additional::*>;

constexpr auto kAdditionalMembers = std::to_array<NamedMember<AdditionalMember>>({
    {"paused", &Additional::paused},
    {"updateAvailable", &Additional::updateAvailable},
    {"browserList", &Additional::browserList},
    {"forceExtensionInstall", &Additional::forceExtensionInstall},
    {"scheduleShowAll", &Additional::scheduleShowAll},
    {"blocksOrder", &Additional::blocksOrder},
    {"win10", &Additional::win10},
    {"users", &Additional::users},
});

// Each way of merging fits the members it is given, and a field whose changes can clash has words.
constexpr bool mergesFitTheirMembers() {
    for (const auto& field : kBlockFields) {
        using Merge = BlockFieldMerge;
        const bool text = std::holds_alternative<std::string Block::*>(field.member);
        const bool list = std::holds_alternative<TextList Block::*>(field.member);
        const bool periods = std::holds_alternative<std::vector<Schedule> Block::*>(field.member);
        if (list != (field.merge == Merge::entrySet) || periods != (field.merge == Merge::schedulePeriods))
            return false;
        if (field.merge == Merge::setting && !text) return false;
        if ((field.strictness == BlockFieldStrictness::engineOwned) != (field.merge == Merge::engineKept)) return false;
        if ((field.merge == Merge::value || field.merge == Merge::setting) == field.words.empty()) return false;
    }
    return true;
}
static_assert(mergesFitTheirMembers());

}  // namespace

// Any member's initialiser, for counting an aggregate's members. Declared only, as it is named and
// never called; outside the unnamed namespace, where clang would warn that it is never defined.
struct AnyMember {
    template <class T>
    operator T() const;
};

namespace {

// A member added to a record but not to its table would never be stored, judged or merged: each
// table names every member of its record, each once. An aggregate takes at most one initialiser per
// member; no member here is an aggregate, so no brace elision stretches the count.
template <class Record, class... Given>
constexpr std::size_t memberCount() {
    if constexpr (requires { Record{std::declval<Given>()..., AnyMember{}}; }) {
        return memberCount<Record, Given..., AnyMember>();
    } else {
        return sizeof...(Given);
    }
}

template <class Pointer>
constexpr bool names(Pointer member) {
    return member != nullptr;
}

template <class... Members>
constexpr bool names(const std::variant<Members...>& member) {
    return std::visit([](auto pointer) { return pointer != nullptr; }, member);
}

// No entry left empty, and no member twice, so that a duplicate cannot stand in for a missing one.
template <class Table>
constexpr bool namesDistinctMembers(const Table& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!names(table[i].member)) return false;
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[i].member == table[j].member) return false;
        }
    }
    return true;
}

template <class Record, class Table>
constexpr bool namesEveryMemberOnce(const Table& table) {
    return table.size() == memberCount<Record>() && namesDistinctMembers(table);
}

static_assert(namesEveryMemberOnce<Block>(kBlockFields), "kBlockFields must name every member of Block once");
static_assert(namesEveryMemberOnce<SubSettings>(kOptions), "kOptions must name every member of SubSettings once");
static_assert(namesEveryMemberOnce<Schedule>(kScheduleMembers),
              "kScheduleMembers must name every member of Schedule once");
static_assert(namesEveryMemberOnce<Additional>(kAdditionalMembers),
              "kAdditionalMembers must name every member of Additional once");

// Every member with its key, in document order; each for a record const or not.
constexpr auto scheduleMembers = [](auto& entry, auto visit) {
    for (const auto& named : kScheduleMembers) visit(named.key, entry.*named.member);
};

constexpr auto blockMembers = [](auto& block, auto visit) {
    for (const auto& field : kBlockFields) {
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::vector<Schedule> Block::*>) {
                    visit(field.key, nested(block.*member, scheduleMembers));
                } else {
                    visit(field.key, block.*member);
                }
            },
            field.member);
    }
};

// A missing or null option takes its default, so a document written before an option existed
// still reads.
constexpr auto optionMembers = [](auto& settings, auto visit) {
    for (const auto& option : kOptions) {
        std::visit([&](auto member) { visit(option.key, withDefault(settings.*member)); }, option.member);
    }
};

constexpr auto additionalMembers = [](auto& additional, auto visit) {
    for (const auto& named : kAdditionalMembers) {
        std::visit([&](auto member) { visit(named.key, additional.*member); }, named.member);
    }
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
    for (const auto& field : kBlockFields) keys.emplace_back(field.key);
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

namespace {

// About the length of the document's text, so that it is written into one buffer: a month's
// document is megabytes, and a buffer that grows copies them again at each step.
std::size_t textSizeEstimate(const Settings& settings) {
    constexpr std::size_t kFixedPerBlock = 512;
    constexpr std::size_t kPerEntry = 3;  // quotes and comma
    constexpr std::size_t kPerPeriod = 96;
    constexpr std::size_t kOptionsAndState = 4096;
    std::size_t size = kOptionsAndState;
    for (const auto& [name, block] : settings.blocks) {
        size += name.size() + kFixedPerBlock + block.schedule.size() * kPerPeriod;
        for (const auto* list : {&block.web, &block.exceptions, &block.apps, &block.customUsers}) {
            for (const auto& entry : *list) size += entry.size() + kPerEntry;
        }
    }
    for (const auto* list : {&settings.additional.win10, &settings.additional.users}) {
        for (const auto& entry : *list) size += entry.size() + kPerEntry;
    }
    return size + size / 64;  // room for escapes
}

}  // namespace

std::optional<std::string> encodeSettings(const Settings& settings) {
    std::string text;
    text.reserve(textSizeEstimate(settings));
    if (!appendMembersText(text, settings, documentMembers)) return std::nullopt;  // a text that is not UTF-8
    return text;
}

Json encodeSettingsValue(const Settings& settings) { return membersToJson<Json>(settings, documentMembers); }

Result<Settings> decodeSettings(std::string_view json) {
    Settings settings;  // every option starts at its default
    // Its sources bound its length: the settings page's message, the database row.
    const auto read = readJsonMembersText(json, {std::numeric_limits<std::size_t>::max()}, settings, documentMembers);
    if (!read) return failed(read.reason());
    return settings;
}

Result<Settings> decodeSettingsValue(const Json& document) {
    Settings settings;  // every option starts at its default
    if (auto read = readJsonMembers(document, settings, documentMembers); !read) return failed(read.reason());
    return settings;
}

}  // namespace stillmoor::shared
