#pragma once

#include <atomic>
#include <ostream>

#include "app/agent/engine_outputs.h"
#include "app/agent/usage_accumulators.h"
#include "app/storage/current_settings.h"
#include "app/storage/storage_context.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::stats {

// What the statistics writers use: the gathered counts, where they go, and the settings that say
// whether they are kept.
struct StatsContext {
    const platform::Clock& clock;
    const platform::Paths& paths;  // the login name the rows are stored for
    const storage::CurrentSettings& currentSettings;
    storage::Databases& databases;
    agent::UsageAccumulators& usageAccumulators;
    platform::UserDefaults& sharedDefaults;  // where the Safari extension hands its counts over
    std::ostream& console;                   // where a write that failed is told
};

// What the five-second sampling reads and the accumulators it adds to.
struct SamplingContext {
    const platform::Session& session;
    const platform::Workspace& workspace;
    const platform::Paths& paths;
    const storage::CurrentSettings& currentSettings;
    const agent::PublishedOutputs& outputs;
    agent::UsageAccumulators& usageAccumulators;
    std::atomic<bool>& userActive;
    const std::atomic<bool>& notOnActiveSpace;
};

// The agent's parts each context refers to.
StatsContext statsContext(agent::AgentState& state);
SamplingContext samplingContext(agent::AgentState& state);

}  // namespace stillmoor::stats
