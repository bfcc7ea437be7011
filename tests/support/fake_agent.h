#pragma once

#include <memory>
#include <sstream>
#include <utility>

#include "app/agent/agent_state.h"
#include "app/storage/database_files.h"
#include "app/storage/schema.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_notifier.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/fake_safari_services.h"
#include "platform/fake/fake_session.h"
#include "platform/fake/fake_user_defaults.h"
#include "platform/fake/fake_window_list.h"
#include "platform/fake/fake_workspace.h"
#include "shared/settings.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {

// The fixed clock's time: Sunday 1 March 2026, 13:00 in Berlin.
inline Date fakeAgentNow() { return Date::fromSecondsSince1970(1772366400); }

// An agent state wired to fakes: a fixed clock, a temporary root, recording notifier, alerts,
// session, workspace, processes and dispatch, Safari services, window list, in-memory defaults and a
// captured console. The file
// system is the real one (under the temporary root) behind a wrapper that can fail on request.
// `State` is the agent's state or a higher layer's state that holds it.
// Fakes a test puts in place of the fake agent's own; null keeps the fake agent's.
struct ServiceReplacements {
    platform::Session* session = nullptr;
    platform::Workspace* workspace = nullptr;
    platform::Processes* processes = nullptr;
    platform::Notifier* notifier = nullptr;
    platform::Dispatch* dispatch = nullptr;
};

template <class State>
class BasicFakeAgent {
public:
    // `extra` follows the platform services into the state's constructor.
    template <class... Extra>
    explicit BasicFakeAgent(Date now = fakeAgentNow(), Extra&&... extra)
        : clock(now), paths(root.paths()), dispatch(&clock) {
        state = std::make_unique<State>(platformServices(), std::forward<Extra>(extra)...);
    }

    // The platform services of this fake agent, with `replacements` in place of its own.
    agent::PlatformServices platformServices(ServiceReplacements replacements = {}) {
        return agent::PlatformServices{
            .clock = clock,
            .paths = paths,
            .fileSystem = fileSystem,
            .session = replacements.session ? *replacements.session : session,
            .workspace = replacements.workspace ? *replacements.workspace : workspace,
            .processes = replacements.processes ? *replacements.processes : processes,
            .notifier = replacements.notifier ? *replacements.notifier : notifier,
            .alerts = alerts,
            .dispatch = replacements.dispatch ? *replacements.dispatch : dispatch,
            .standardDefaults = standardDefaults,
            .sharedDefaults = sharedDefaults,
            .safari = safari,
            .windows = windows,
            .console = console,
        };
    }

    // The agent's state itself, whether `State` is it or holds it.
    agent::AgentState& agentState() {
        if constexpr (requires { state->agent; }) {
            return state->agent;
        } else {
            return *state;
        }
    }

    // Loads `settings` as the current document (no database involved).
    void setSettings(shared::Settings settings) { agentState().currentSettings.replace(std::move(settings)); }

    // Opens the three database files of a fresh shared folder with their tables, as start-up does,
    // so that changes are stored for real.
    void openDatabases() {
        root.makeSharedFolder();
        auto storage = agentState().storage();
        storage::createAndOpenDatabases(storage);
        storage::createTables(storage);
    }

    TempRoot root;
    platform::FakeClock clock;
    platform::Paths paths;
    platform::FailingFileSystem fileSystem;
    platform::FakeSession session;
    platform::FakeWorkspace workspace;
    platform::FakeProcesses processes;
    platform::FakeNotifier notifier;
    platform::FakeAlerts alerts;
    platform::FakeDispatch dispatch;
    platform::FakeUserDefaults standardDefaults;
    platform::FakeUserDefaults sharedDefaults;
    platform::FakeSafariServices safari;
    platform::FakeWindowList windows;
    std::ostringstream console;
    std::unique_ptr<State> state;
};

using FakeAgent = BasicFakeAgent<agent::AgentState>;

}  // namespace stillmoor::testing
