#include "app/shell/application.h"

#include "app/shell/command_relay.h"
#include "app/shell/shell_state.h"
#include "app/shell/start_up.h"
#include "app/shell/window_actions.h"
#include "app/storage/database_files.h"
#include "app/storage/statistics_check.h"
#include "platform/mutex.h"

namespace stillmoor::shell {

Application::Application(ShellState& state, AgentSteps steps, std::optional<ui::WindowServices> window)
    : state_(state), steps_(std::move(steps)), timers_(state, steps_), windowServices_(window) {}

Application::~Application() {
    mainWindow_.reset();
    for (auto* handle :
         {&state_.agent.databases.app, &state_.agent.databases.browser, &state_.agent.databases.helper}) {
        if (auto database = handle->load()) database->interrupt();
    }
    // A check of a statistics file can take as long as the file's size does: it runs again at the
    // next start.
    storage::stopStatisticsChecks(state_.agent.databases);
    commands_.reset();
    systemEvents_.reset();
    timers_.stop();
    steps_.storeAndCloseDatabases(state_);
}

void Application::startUp() {
    steps_.resolveStandardDirectories(state_);
    runStepsBeforeTheLoad(state_, steps_);
    steps_.writeNativeMessagingManifests(state_);
    steps_.readPrivateModePolicies(state_);
    loadAtStartUp(state_, steps_);
    steps_.checkForUpdate(state_);
    steps_.loadLocalUsers(state_);
    registerSystemObservers();
    steps_.consumeInstallMarker(state_);
    steps_.autostartBlocks(state_);
    // Always once more, so that every output is valid before the first tick.
    steps_.runBlockEngine(state_, engine::EngineRunReason::requested);
    timers_.start();
    steps_.buildStatusMenu(state_);
    if (windowServices_) mainWindow_ = std::make_unique<MainWindow>(state_, *windowServices_);
    // The settings window does not outlive a launch.
    closeMainWindow(state_);
    // Once everything they may ask for is there: the window of "-open-blocker" included.
    commands_->runWaiting();
}

void Application::registerSystemObservers() {
    systemEvents_ = state_.agent.platform.workspace.observe(
        [this](const platform::SystemEventInfo& info) { handleSystemEvent(info); });
    commands_ = std::make_unique<CommandRelay>(state_);
}

void Application::handleSystemEvent(const platform::SystemEventInfo& info) {
    using platform::SystemEvent;
    switch (info.event) {
        case SystemEvent::willPowerOff:
            steps_.createRestartMarker(state_);
            break;
        case SystemEvent::sessionDidResignActive:
        case SystemEvent::screenLocked:
        case SystemEvent::willSleep:
            suspendWhileInactive();
            break;
        case SystemEvent::sessionDidBecomeActive:
        case SystemEvent::screenUnlocked:
        case SystemEvent::didWake:
            sessionDidBecomeActive();
            break;
        case SystemEvent::applicationActivated:
            steps_.handleAppActivation(state_, info);
            break;
        case SystemEvent::activeSpaceChanged:
            activeSpaceChanged();
            break;
    }
}

void Application::suspendWhileInactive() {
    timers_.suspend();
    storage::releaseDatabases(state_.agent.databases, state_.agent.platform.fileSystem);
}

void Application::sessionDidBecomeActive() {
    auto consoleUser = state_.agent.platform.session.consoleUser();
    // Nobody at the console, or another account: this agent's session is in the background.
    if (consoleUser.empty() || consoleUser != state_.agent.platform.session.loginName()) return;
    {
        // A resume can arrive while the ticks still run (a wake followed by an unlock): the
        // document is replaced between two engine runs, never under one, so no change the engine
        // has made but not yet saved is dropped by the reload.
        platform::MutexLock lock(state_.agent.blockMutex);
        const StepOutput output{state_.agent.platform.console, state_.agent.platform.alerts};
        // Undone steps are the tick's to finish (resumeStartUp): the load waits for them.
        (void)steps_.createAndOpenDatabases(state_, output);
        (void)steps_.loadSettings(state_, output);
        steps_.loadLocalUsers(state_);
        steps_.autostartBlocks(state_);
        steps_.runBlockEngine(state_, engine::EngineRunReason::requested);
    }
    // A running device block acts at once instead of at the next tick.
    steps_.performDeviceBlockAction(state_);
    agent::postRefreshSettingsInUI(state_.agent.platform.dispatch, state_.agent.window);
    timers_.start();
}

void Application::activeSpaceChanged() {
    // This system has a single space, on which the agent always is.
    state_.agent.notOnActiveSpace = false;
}

}  // namespace stillmoor::shell
