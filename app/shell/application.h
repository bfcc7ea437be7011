#pragma once

#include <memory>
#include <optional>

#include "app/shell/agent_steps.h"
#include "app/shell/agent_timers.h"
#include "app/shell/command_relay.h"
#include "app/shell/main_window.h"
#include "app/ui/window_context.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"

namespace stillmoor::shell {

class ShellState;

// The agent once the role gate has chosen it: its start-up in order, its system observers with the
// sleep and wake paths, and its timers. One per agent process.
class Application {
public:
    // Without `window` the agent runs with no settings window.
    explicit Application(ShellState& state, AgentSteps steps = realAgentSteps(),
                         std::optional<ui::WindowServices> window = std::nullopt);
    // Interrupts what the open connections run and ends the observations; the timers stop and a
    // tick under way is waited for; then the databases are stored and closed
    // (storeAndCloseDatabases).
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Every start-up step in order, ending with the timers running, the status menu built and the
    // settings window made; then the commands a client left while no agent ran are carried out.
    void startUp();

    // Commands, session and power events; called once, by startUp.
    void registerSystemObservers();
    // Screen lock, sleep, session switched away: the ticks stop and the connections are let go.
    void suspendWhileInactive();
    // Unlock, wake, session back: for the console user's agent only, the databases, settings and
    // block state are brought up to date and the ticks resume.
    void sessionDidBecomeActive();
    void activeSpaceChanged();

    AgentTimers& timers() { return timers_; }

private:
    void handleSystemEvent(const platform::SystemEventInfo& info);

    ShellState& state_;
    AgentSteps steps_;
    AgentTimers timers_;
    std::unique_ptr<platform::Workspace::Observation> systemEvents_;
    std::unique_ptr<CommandRelay> commands_;
    std::optional<ui::WindowServices> windowServices_;
    std::unique_ptr<MainWindow> mainWindow_;
};

}  // namespace stillmoor::shell
