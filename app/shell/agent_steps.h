#pragma once

#include <functional>

#include "app/engine/block_engine.h"
#include "platform/workspace.h"

namespace stillmoor::shell {

class ShellState;

// What the agent's start-up, ticks and system observers call in the other subsystems, each under
// its own name so that a test can record or replace a single one. An empty member is a step whose
// subsystem this build does not have yet; callers skip it.
struct AgentSteps {
    using Step = std::function<void(ShellState&)>;

    // Start-up, in this order (between them the shell's own steps).
    Step resolveStandardDirectories;
    Step createAndOpenDatabases;
    Step createTables;
    Step migrateDatabases;
    Step pruneOldStatistics;
    Step writeNativeMessagingManifests;
    Step readPrivateModePolicies;
    Step loadSettings;
    Step checkForUpdate;
    Step loadLocalUsers;
    Step consumeInstallMarker;
    Step autostartBlocks;
    std::function<void(ShellState&, engine::EngineRunReason)> runBlockEngine;
    // Builds the status item and its menu once start-up is over.
    Step buildStatusMenu;

    // The 1-second tick.
    Step writeStatsToDatabase;
    Step publishSharedDefaults;
    Step unregisterLoginItem;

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
    std::function<void(ShellState&, const platform::SystemEventInfo&)> handleAppActivation;
};

// Every step this build has, wired to its subsystem.
AgentSteps realAgentSteps();

}  // namespace stillmoor::shell
