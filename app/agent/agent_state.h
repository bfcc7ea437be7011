#pragma once

#include <atomic>
#include <functional>
#include <ostream>
#include <string>

#include "app/agent/device_action_reports.h"
#include "app/agent/engine_memory.h"
#include "app/agent/engine_outputs.h"
#include "app/agent/hide_checks.h"
#include "app/agent/password_tries.h"
#include "app/agent/usage_accumulators.h"
#include "app/agent/window_requests.h"
#include "app/storage/current_settings.h"
#include "app/storage/storage_context.h"
#include "app/storage/stored_renames.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/safari_services.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "platform/window_list.h"
#include "platform/workspace.h"
#include "shared/usage_queries.h"

namespace stillmoor::agent {

// The services of the machine the agent works through. The agent passes the real ones; tests pass
// fakes. Everything here outlives the AgentState. Built with designated initialisers: two members
// share a type, and a positional list would let them trade places unnoticed.
struct PlatformServices {
    platform::Clock& clock;
    const platform::Paths& paths;
    platform::FileSystem& fileSystem;
    platform::Session& session;
    platform::Workspace& workspace;
    platform::Processes& processes;
    platform::Notifier& notifier;
    platform::Alerts& alerts;
    platform::Dispatch& dispatch;
    platform::UserDefaults& standardDefaults;  // suite "com.stillmoorhq.blocker"
    platform::UserDefaults& sharedDefaults;    // suite "group.stillmoorhq.blocker-shared-data"
    platform::SafariServices& safari;
    const platform::WindowList& windows;  // the windows on screen
    std::ostream& console;
};

// The agent's process-wide state: one per process, a fresh one per test. Subsystems receive the
// parts they use, in contexts of their own built from it, instead of reaching for globals; what
// runs the engine receives it whole. Members are grouped by who writes them, each group saying how
// it is locked.
class AgentState {
public:
    explicit AgentState(PlatformServices services) : platform(services) {}
    AgentState(const AgentState&) = delete;
    AgentState& operator=(const AgentState&) = delete;

    // Constant after construction.
    PlatformServices platform;

    // Set once by the program's entry, before any queue runs; read by engine runs afterwards.
    // Null: the process is never asked to end. Once set, a usage evaluation under way stops.
    const std::atomic<bool>* endRequested = nullptr;

    // The storage steps: the connections (each handle atomic) and the document (locked on its own;
    // a change that must not meet an engine run halfway also holds blockMutex).
    storage::Databases databases;
    storage::CurrentSettings currentSettings;
    storage::StorageContext storage() { return storage(platform.console, platform.alerts); }
    // The same, telling what it does on `console` and `alerts`.
    storage::StorageContext storage(std::ostream& console, platform::Alerts& alerts) {
        return storage::StorageContext{.paths = platform.paths,
                                       .fileSystem = platform.fileSystem,
                                       .databases = databases,
                                       .currentSettings = currentSettings,
                                       .alerts = alerts,
                                       .console = console,
                                       .clock = platform.clock};
    }

    // Engine runs and the operations that change blocks. blockMutex serialises them; recursive,
    // because an operation runs the engine from inside itself and a run may call an operation that
    // runs it again.
    platform::RecursiveMutex blockMutex;
    // Touched only inside engine runs, which reach it through their EngineRun.
    agent::EngineMemory engineMemory GUARDED_BY(blockMutex);
    // Published by each complete run as one immutable snapshot; any thread reads it.
    agent::PublishedOutputs outputs;
    // The blocks' compiled lists, kept by the runs' usage queries from one evaluation to the next;
    // locked on its own.
    shared::UsagePatternCache usagePatterns;
    // The figures those queries last read in full, which answer while a statistics file cannot be
    // read; locked on their own.
    shared::UsageFigures usageFigures;

    // The device actions, from the main queue: what each last came to. Locked on its own.
    agent::DeviceActionReports deviceActions;

    // Application blocking, on whichever thread runs it: the hides it waits to see carried out.
    // Locked on its own.
    agent::HideChecks hideChecks;

    // The sampling and the per-minute statistics writes: figures gathered between two writes.
    // Locked on its own.
    agent::UsageAccumulators usageAccumulators;

    // The passwords typed on the command line and in the settings page: their wrong tries.
    // Locked on its own.
    agent::PasswordTries passwordTries;

    // The renames the settings page's saves stored, so that a save made to a block under its old
    // name is told where it went. Locked on its own.
    storage::StoredRenames pageRenames;

    // The observers and the sampling write these flags; every tick reads them. Atomic.
    std::atomic<bool> notOnActiveSpace{false};
    std::atomic<bool> userActive{true};

    // Main queue only: what the subsystems ask of the settings window, installed by whoever shows it.
    WindowRequests window;

    // Queues `work` on the main queue and returns at once.
    void runOnMainQueue(std::function<void()> work) { platform.dispatch.mainQueue().async(std::move(work)); }
};

}  // namespace stillmoor::agent
