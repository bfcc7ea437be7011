/*
 * Builds the AgentSteps table the shell calls, binding each named step to a call into the storage,
 * browser, enforcement, engine or statistics code. Each storage call gets a StorageContext made
 * from the agent at that moment. Start-up steps route its console and alerts to the StepOutput
 * given, while the tick steps use the agent's own. Small adapters reshape the subsystem functions
 * into the step signatures the table requires.
 */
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
#include "app/stats/safari_import.h"
#include "app/stats/statistics_writer.h"
#include "app/stats/usage_sampling.h"
#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/moved_databases.h"
#include "app/storage/pruning.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "app/storage/statistics_check.h"

namespace stillmoor::shell {
namespace {

// Adapts a storage function with no outcome into a plain Step; the context lives only for that one
// call.
template <void (*storageStep)(storage::StorageContext&)>
void onStorage(ShellState& state) {
    auto context = state.agent.storage();
    storageStep(context);
}

// The same adapter for start-up storage steps, whose outcome and reports pass through the given
// output so that a retried step is reported where the shell chooses.
template <storage::StepOutcome (*storageStep)(storage::StorageContext&)>
storage::StepOutcome startUpStep(ShellState& state, const StepOutput& output) {
    auto context = state.agent.storage(output.console, output.alerts);
    return storageStep(context);
}

// The writers of the one-second tick write into files that may have been removed or replaced under
// the agent since: those are opened again first, so that nothing goes into a file no longer there.
void keepDatabasesAtTheirPaths(ShellState& state) {
    auto context = state.agent.storage();
    storage::keepDatabasesAtTheirPaths(context);
}

// Shared by the install-marker and restart-marker steps.
engine::MarkerContext markers(ShellState& state) {
    return {state.agent.platform.paths, state.agent.platform.fileSystem};
}

}  // namespace

AgentSteps realAgentSteps() {
    // Designated initializers in declaration order; a RequiredStep has no default, so leaving out
    // a field fails to compile.
    return {
        .resolveStandardDirectories = resolveStandardDirectories,
        .createAndOpenDatabases = startUpStep<storage::createAndOpenDatabases>,
        .createTables = startUpStep<storage::createTables>,
        .migrateDatabases =
            [](ShellState& state, const StepOutput& output) {
                auto context = state.agent.storage(output.console, output.alerts);
                // Needs the standard defaults and the clock as well, so it does not fit
                // startUpStep.
                return storage::migrateDatabases(context, state.agent.platform.standardDefaults,
                                                 state.agent.platform.clock);
            },
        .pruneOldStatistics =
            [](ShellState& state, const StepOutput& output) {
                auto context = state.agent.storage(output.console, output.alerts);
                return storage::pruneOldStatistics(context, state.agent.platform.clock);
            },
        .writeNativeMessagingManifests =
            [](ShellState& state) {
                browsers::writeNativeMessagingManifests(browsers::browserEnvironment(state.agent));
            },
        .readPrivateModePolicies =
            [](ShellState& state) {
                // The policies read here are kept in the shell's browser state.
                browsers::readPrivateModePolicies(browsers::browserEnvironment(state.agent), state.browsers);
            },
        .loadSettings =
            [](ShellState& state, const StepOutput& output) {
                auto context = state.agent.storage(output.console, output.alerts);
                storage::loadSettings(context);
                // loadSettings reports nothing itself; settingsUndone keeps the step among those
                // the one-second tick tries again.
                return state.agent.currentSettings.loaded() ? storage::StepOutcome::done
                                                            : storage::StepOutcome::settingsUndone;
            },
        .checkForUpdate = checkForUpdate,
        .loadLocalUsers = onStorage<loadLocalUsers>,
        .consumeInstallMarker =
            [](ShellState& state) {
                // Only sets the flag; it is never cleared here.
                if (engine::consumeInstallMarker(markers(state))) state.justInstalled = true;
            },
        .autostartBlocks = [](ShellState& state) { enforcement::autostartBlocks(state.agent); },
        .runBlockEngine = [](ShellState& state,
                             engine::EngineRunReason reason) { engine::runBlockEngine(state.agent, reason); },
        .buildStatusMenu = buildStatusMenu,

        .writeStatsToDatabase =
            [](ShellState& state) {
                // Reopened first, so the statistics write reaches the files now at their paths.
                keepDatabasesAtTheirPaths(state);
                stats::writeStatsToDatabase(stats::statsContext(state.agent));
            },
        .publishSharedDefaults =
            [](ShellState& state) {
                // Databases are reopened only while Safari statistics wait to be imported;
                // otherwise publishing goes ahead without reopening them.
                if (stats::safariStatisticsPending(state.agent.platform.sharedDefaults))
                    keepDatabasesAtTheirPaths(state);
                browsers::publishSharedDefaults(stats::statsContext(state.agent), state.agent.outputs,
                                                state.safariPublication);
            },
        // This system has no login-item service, so there is never a login item to unregister.
        .unregisterLoginItem = [](ShellState&) {},
        .tendDatabases = onStorage<storage::tendDatabases>,
        .checkStatisticsFiles = onStorage<storage::checkStatisticsFiles>,

        .sampleIdleTime = [](ShellState& state) { stats::sampleIdleTime(stats::samplingContext(state.agent)); },
        .enforceAppBlocks =
            [](ShellState& state) { enforcement::enforceAppBlocks(enforcement::guardContext(state.agent)); },
        .performDeviceBlockAction =
            [](ShellState& state) {
                enforcement::performDeviceBlockAction(enforcement::deviceActionContext(state.agent));
            },
        .enforceBrowserExtensions =
            [](ShellState& state) { browsers::enforceBrowserExtensions(state.agent, state.browsers); },
        .checkSafariExtensionState =
            [](ShellState& state) { browsers::checkSafariExtensionState(state.agent, state.browsers); },
        .trackFrontmostAppUsage =
            [](ShellState& state) { stats::trackFrontmostAppUsage(stats::samplingContext(state.agent)); },

        .blockSettingsChanges =
            [](ShellState& state) { enforcement::blockSettingsChanges(enforcement::guardContext(state.agent)); },

        .createRestartMarker =
            [](ShellState& state) {
                // The termination that follows the power-off must not be refused.
                state.terminateAllowed = true;
                // checkRestartMarker reads this marker on the first engine run after the system
                // has started again.
                engine::createRestartMarker(markers(state));
            },
        .handleAppActivation =
            [](ShellState& state, const platform::SystemEventInfo& event) {
                // The event goes to the enforcement code unchanged, together with a guard context.
                enforcement::handleAppActivation(enforcement::guardContext(state.agent), event);
            },

        .storeAndCloseDatabases = onStorage<storage::storeAndCloseDatabases>,
    };
}

}  // namespace stillmoor::shell
