#include "app/browsers/safari_publisher.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/browsers/browser_tables.h"
#include "app/browsers/safari_check.h"
#include "app/stats/safari_import.h"
#include "shared/block_list_info.h"
#include "shared/lower_case.h"
#include "shared/shared_defaults_keys.h"
#include "shared/text_switches.h"

namespace stillmoor::browsers {
namespace {

namespace keys = shared::shared_defaults;

constexpr std::int64_t kLastQueriedSafariVersion = 16;

}  // namespace

void publishSharedDefaults(const stats::StatsContext& context, const agent::PublishedOutputs& outputs,
                           SafariPublication& publication) {
    auto& defaults = context.sharedDefaults;
    if (stats::safariStatisticsPending(defaults)) stats::importSafariStatistics(context);

    const auto settings = context.currentSettings.copy();
    std::string blockListInfo = "{}";
    if (settings) {
        if (auto text = encodeBlockListInfo(outputs.current()->blockInfos)) blockListInfo = std::move(*text);
    }
    // Without settings every flag is published off.
    auto flag = [&](std::string shared::SubSettings::*setting) {
        return settings ? settings->settings.*setting : std::string("false");
    };
    const std::pair<std::string_view, std::string> values[] = {
        {keys::kPausedKey, settings && shared::isNotFalse(settings->additional.paused) ? "true" : "false"},
        {keys::kStatsEnabledKey, flag(&shared::SubSettings::statsEnabled)},
        {keys::kStatsEnabledIncognitoKey, flag(&shared::SubSettings::statsEnabledIncognito)},
        {keys::kStatsEnabledStrictKey, flag(&shared::SubSettings::statsStrict)},
        {keys::kBlockEmbeddedKey, flag(&shared::SubSettings::blockEmbedded)},
        {keys::kBlockCharityKey, flag(&shared::SubSettings::blockCharity)},
        {keys::kBlockInactiveKey, flag(&shared::SubSettings::blockInactive)},
        {keys::kBlockListInfoKey, std::move(blockListInfo)},
    };
    // A write that fails is tried again with the next second's publication; the others go on.
    std::optional<std::string> failure;
    for (const auto& [key, value] : values) {
        if (auto written = defaults.set(key, value); !written && !failure) failure = written.reason();
    }
    if (!failure) {
        if (publication.failing.exchange(false)) context.console << kSafariPublishedAgainLine << std::endl;
    } else if (!publication.failing.exchange(true)) {
        context.console << "Error publishing the blocks for the Safari extension: " << *failure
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
