#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/engine/block_engine.h"
#include "app/storage/step_outcome.h"
#include "platform/alerts.h"
#include "platform/workspace.h"

namespace stillmoor::shell {

class ShellState;

// A step that must be given: it has no empty state, so an AgentSteps cannot be made without it,
// and an empty function given for it is refused where the steps are made.
template <class Signature>
class RequiredStep;

template <class Outcome, class... Arguments>
class RequiredStep<Outcome(Arguments...)> {
public:
    template <class Function>
    requires(std::is_invocable_r_v<Outcome, Function&, Arguments...>) RequiredStep(Function function)
        : function_(std::move(function)) {
        if (!function_) throw std::invalid_argument("an agent step was given no function");
    }

    Outcome operator()(Arguments... arguments) const { return function_(std::forward<Arguments>(arguments)...); }

private:
    std::function<Outcome(Arguments...)> function_;
};

// Where a storage step tells what it did: the agent's console and alerts, or, for a step tried
// again, ones that hold it back until it is known whether the step got further.
struct StepOutput {
    std::ostream& console;
    platform::Alerts& alerts;
};

// What the agent's start-up, ticks and system observers call in the other subsystems, each under
// its own name so that a test can record or replace a single one. Every one must be given.
struct AgentSteps {
    using Step = RequiredStep<void(ShellState&)>;
    // How far it got; loadSettings is done once a document is loaded.
    using StorageStep = RequiredStep<storage::StepOutcome(ShellState&, const StepOutput&)>;

    // Start-up, in this order (between them the shell's own steps). Until a document is loaded,
    // the one-second tick tries the storage steps that are undone again (resumeStartUp).
    Step resolveStandardDirectories;
    StorageStep createAndOpenDatabases;
    StorageStep createTables;
    StorageStep migrateDatabases;
    StorageStep pruneOldStatistics;
    Step writeNativeMessagingManifests;
    Step readPrivateModePolicies;
    StorageStep loadSettings;
    Step checkForUpdate;
    Step loadLocalUsers;
    Step consumeInstallMarker;
    Step autostartBlocks;
    RequiredStep<void(ShellState&, engine::EngineRunReason)> runBlockEngine;
    // Builds the status item and its menu once start-up is over.
    Step buildStatusMenu;

    // The 1-second tick.
    Step writeStatsToDatabase;
    Step publishSharedDefaults;
    Step unregisterLoginItem;
    Step tendDatabases;
    // Queued by the 1-second tick on a queue of its own, as it takes as long as the statistics
    // tables do.
    Step checkStatisticsFiles;

    // The 5-second tick.
    Step sampleIdleTime;
    Step enforceAppBlocks;
    Step performDeviceBlockAction;
    Step enforceBrowserExtensions;
    Step checkSafariExtensionState;
    Step trackFrontmostAppUsage;

    // The 0.5-second tick.
    Step blockSettingsChanges;

    // System events.
    Step createRestartMarker;
    RequiredStep<void(ShellState&, const platform::SystemEventInfo&)> handleAppActivation;

    // The end of the agent, once the ticks have stopped.
    Step storeAndCloseDatabases;
};

// Every step this build has, wired to its subsystem.
AgentSteps realAgentSteps();

}  // namespace stillmoor::shell
