#include "app/shell/agent_steps.h"

#include "app/browsers/agent_browsers.h"
#include "app/browsers/native_messaging_manifests.h"
#include "app/browsers/private_mode_policies.h"
#include "app/browsers/safari_publisher.h"
#include "app/enforcement/app_blocking.h"
#include "app/enforcement/device_block.h"
#include "app/enforcement/login_autostart.h"
#include "app/enforcement/settings_guards.h"
#include "app/engine/block_engine.h"
#include "app/engine/markers.h"
#include "app/shell/local_users.h"
#include "app/shell/shell_state.h"
#include "app/shell/standard_directories.h"
#include "app/shell/status_menu.h"
#include "app/shell/update_check.h"
#include "app/stats/statistics_writer.h"
#include "app/stats/usage_sampling.h"
#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/pruning.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"

namespace stillmoor::shell {
namespace {

template <void (*storageStep)(storage::StorageContext&)>
void onStorage(ShellState& state) {
    auto context = state.storage();
    storageStep(context);
}

engine::MarkerContext markers(ShellState& state) { return {state.platform.paths, state.platform.fileSystem}; }

}  // namespace

AgentSteps realAgentSteps() {
    AgentSteps steps;
    steps.resolveStandardDirectories = resolveStandardDirectories;
    steps.createAndOpenDatabases = onStorage<storage::createAndOpenDatabases>;
    steps.createTables = onStorage<storage::createTables>;
    steps.migrateDatabases = [](ShellState& state) {
        auto context = state.storage();
        storage::migrateDatabases(context, state.platform.standardDefaults, state.platform.clock);
    };
    steps.pruneOldStatistics = [](ShellState& state) {
        auto context = state.storage();
        storage::pruneOldStatistics(context, state.platform.clock);
    };
    steps.writeNativeMessagingManifests = [](ShellState& state) {
        browsers::writeNativeMessagingManifests(browsers::browserEnvironment(state));
    };
    steps.readPrivateModePolicies = [](ShellState& state) {
        browsers::readPrivateModePolicies(browsers::browserEnvironment(state), state.browsers);
    };
    steps.loadSettings = onStorage<storage::loadSettings>;
    steps.checkForUpdate = checkForUpdate;
    steps.loadLocalUsers = onStorage<loadLocalUsers>;
    steps.consumeInstallMarker = [](ShellState& state) {
        if (engine::consumeInstallMarker(markers(state))) state.justInstalled = true;
    };
    steps.autostartBlocks = enforcement::autostartBlocks;
    steps.runBlockEngine = engine::runBlockEngine;
    steps.buildStatusMenu = buildStatusMenu;

    // unregisterLoginItem stays empty: this system has no login-item service, so there is never
    // a login item to unregister.
    steps.writeStatsToDatabase = [](ShellState& state) { stats::writeStatsToDatabase(stats::statsContext(state)); };
    steps.sampleIdleTime = [](ShellState& state) { stats::sampleIdleTime(stats::samplingContext(state)); };
    steps.trackFrontmostAppUsage = [](ShellState& state) {
        stats::trackFrontmostAppUsage(stats::samplingContext(state));
    };
    steps.publishSharedDefaults = [](ShellState& state) {
        browsers::publishSharedDefaults(stats::statsContext(state), state.outputs);
    };

    steps.enforceAppBlocks = [](ShellState& state) { enforcement::enforceAppBlocks(enforcement::guardContext(state)); };
    steps.performDeviceBlockAction = [](ShellState& state) {
        enforcement::performDeviceBlockAction(enforcement::deviceActionContext(state));
    };
    steps.blockSettingsChanges = [](ShellState& state) {
        enforcement::blockSettingsChanges(enforcement::guardContext(state));
    };
    steps.handleAppActivation = [](ShellState& state, const platform::SystemEventInfo& event) {
        enforcement::handleAppActivation(enforcement::guardContext(state), event);
    };
    steps.enforceBrowserExtensions = [](ShellState& state) {
        browsers::enforceBrowserExtensions(state, state.browsers);
    };
    steps.checkSafariExtensionState = [](ShellState& state) {
        browsers::checkSafariExtensionState(state, state.browsers);
    };

    steps.createRestartMarker = [](ShellState& state) {
        // The termination that follows the power-off must not be refused.
        state.terminateAllowed = true;
        engine::createRestartMarker(markers(state));
    };
    return steps;
}

}  // namespace stillmoor::shell
