#pragma once

#include <atomic>
#include <ostream>

#include "app/agent/engine_outputs.h"
#include "app/agent/hide_checks.h"
#include "app/engine/notifications.h"
#include "app/stats/stats_context.h"
#include "app/storage/current_settings.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/session.h"
#include "platform/workspace.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::enforcement {

// What the application and settings guards read, end and report: the engine's last outputs and
// the settings, the running programs, the hides waiting to be seen done, and where a blocked
// program is counted and announced, or said to be beyond reach.
struct GuardContext {
    const agent::PublishedOutputs& outputs;
    const storage::CurrentSettings& currentSettings;
    platform::Workspace& workspace;
    platform::Processes& processes;
    const platform::Session& session;
    const platform::Paths& paths;
    const platform::FileSystem& fileSystem;  // Finder's saved windows
    const std::atomic<bool>& notOnActiveSpace;
    const platform::Clock& clock;
    agent::HideChecks& hideChecks;
    stats::StatsContext statistics;
    engine::NotificationContext notifications;
    std::ostream& console;  // what could not be ended or hidden
};

GuardContext guardContext(agent::AgentState& state);

}  // namespace stillmoor::enforcement
