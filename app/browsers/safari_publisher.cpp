#include "app/browsers/safari_publisher.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/browsers/browser_tables.h"
#include "app/browsers/safari_check.h"
#include "app/stats/safari_import.h"
#include "platform/user_defaults.h"
#include "shared/block_list_info.h"
#include "shared/lower_case.h"
#include "shared/shared_defaults_keys.h"
#include "shared/text_switches.h"

namespace stillmoor::browsers {
namespace {

namespace keys = shared::shared_defaults;

using Value = platform::UserDefaults::Value;

constexpr std::int64_t kLastQueriedSafariVersion = 16;

// The keys of a publication, the flags in their order and the blocks' records last.
constexpr std::string_view kPublishedKeys[] = {
    keys::kPausedKey,        keys::kStatsEnabledKey, keys::kStatsEnabledIncognitoKey, keys::kStatsEnabledStrictKey,
    keys::kBlockEmbeddedKey, keys::kBlockCharityKey, keys::kBlockInactiveKey,         keys::kBlockListInfoKey};

// The text of no records: without settings, or when they cannot be written.
constexpr std::string_view kNoRecords = "{}";

// The records of the blocks that block now, absent without settings; a change of them or of the
// settings' presence is counted.
const shared::BlockListInfo* listedRecords(SafariPublication& publication,
                                           std::shared_ptr<const agent::EngineOutputs> current, bool settingsLoaded)
    REQUIRES(publication.mutex) {
    const bool sameBlocks = publication.listedFrom && (publication.listedFrom == current ||
                                                       publication.listedFrom->blockInfos == current->blockInfos);
    if (!sameBlocks || publication.listedWithSettings != settingsLoaded) ++publication.blockListChanges;
    // Held, the snapshot is never rewritten by the engine, so the same pointer means the same records.
    publication.listedFrom = std::move(current);
    publication.listedWithSettings = settingsLoaded;
    return settingsLoaded ? &publication.listedFrom->blockInfos : nullptr;
}

// Whether the suite's value is the records' text, told without making it.
bool holdsRecords(const std::optional<Value>& held, const shared::BlockListInfo* records) {
    if (!held || !held->is_string()) return false;
    const auto& text = held->get_ref<const std::string&>();
    if (text == kNoRecords) return !records || !shared::blockListInfoSize(*records);
    return records && shared::isBlockListInfoText(text, *records);
}

std::string recordsText(const shared::BlockListInfo* records) {
    auto text = records ? shared::encodeBlockListInfo(*records) : std::nullopt;
    return text ? std::move(*text) : std::string(kNoRecords);
}

}  // namespace

void publishSharedDefaults(const stats::StatsContext& context, const agent::PublishedOutputs& outputs,
                           SafariPublication& publication) {
    auto& defaults = context.sharedDefaults;
    if (stats::safariStatisticsPending(defaults)) stats::importSafariStatistics(context, publication.import);

    platform::MutexLock lock(publication.mutex);
    const auto settings = context.currentSettings.copy();
    // Without settings every flag is published off.
    auto flag = [&](std::string shared::SubSettings::*setting) {
        return settings ? settings->settings.*setting : std::string("false");
    };
    const std::string values[] = {
        settings && shared::isNotFalse(settings->additional.paused) ? "true" : "false",
        flag(&shared::SubSettings::statsEnabled),
        flag(&shared::SubSettings::statsEnabledIncognito),
        flag(&shared::SubSettings::statsStrict),
        flag(&shared::SubSettings::blockEmbedded),
        flag(&shared::SubSettings::blockCharity),
        flag(&shared::SubSettings::blockInactive),
    };
    static_assert(std::size(values) + 1 == std::size(kPublishedKeys));
    const auto* records = listedRecords(publication, outputs.current(), settings.has_value());
    const bool recordsAsHeld = publication.heldBlockList == publication.blockListChanges;
    // The same text and flags as the suite held after the last publication: while it still holds
    // that, there is nothing to compare.
    const bool asHeld = recordsAsHeld && std::equal(std::begin(values), std::end(values), publication.heldFlags.begin(),
                                                    publication.heldFlags.end());
    // A write that fails is tried again with the next second's publication.
    const auto written =
        defaults.updateKeys(kPublishedKeys, publication.held, [&](std::span<std::optional<Value>> held, bool asMarked) {
            if (asMarked && asHeld) return false;
            // The records' text is made only for a suite that holds another; a flag switched leaves
            // the suite's as it is.
            const bool recordsHeld = (asMarked && recordsAsHeld) || holdsRecords(held.back(), records);
            bool same = recordsHeld;
            for (std::size_t i = 0; i < std::size(values) && same; ++i)
                same = held[i] && held[i]->is_string() && held[i]->get_ref<const std::string&>() == values[i];
            if (same) return false;
            for (std::size_t i = 0; i < std::size(values); ++i) held[i] = values[i];
            if (!recordsHeld) held.back() = recordsText(records);
            return true;
        });
    if (written) {
        publication.heldFlags.assign(std::begin(values), std::end(values));
        publication.heldBlockList = publication.blockListChanges;
        if (publication.failing.exchange(false)) context.console << kSafariPublishedAgainLine << std::endl;
    } else if (!publication.failing.exchange(true)) {
        context.console << "Error publishing the blocks for the Safari extension: " << written.reason()
                        << ". Publishing is tried again every second." << std::endl;
    }
}

void checkSafariExtensionState(const BrowserEnvironment& environment, platform::SafariServices& safari,
                               BrowserState& state) {
    auto version = safariMajorVersion(environment);
    if (!version || *version > kLastQueriedSafariVersion) return;
    auto frontmost = environment.workspace.frontmostApplication();
    if (!frontmost || frontmost->executablePath.empty()) return;
    if (shared::lowerCased(std::filesystem::path(frontmost->executablePath).filename().string()) != "safari") return;
    safari.getStateOfExtension(
        std::string(kSafariExtensionIdentifier),
        [&state](std::optional<platform::SafariExtensionState> reported, std::optional<std::string> error) {
            receiveSafariExtensionState(state, reported, error);
        });
}

}  // namespace stillmoor::browsers
