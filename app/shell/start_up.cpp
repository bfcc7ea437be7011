#include "app/shell/start_up.h"

#include <array>
#include <sstream>
#include <vector>

#include "app/agent/window_requests.h"
#include "app/shell/shell_state.h"
#include "platform/mutex.h"

namespace stillmoor::shell {
namespace {

using storage::StepOutcome;

// In the order StartUpProgress counts them.
constexpr std::array<AgentSteps::StorageStep AgentSteps::*, kStepsBeforeTheLoad> kSteps{
    &AgentSteps::createAndOpenDatabases,
    &AgentSteps::createTables,
    &AgentSteps::migrateDatabases,
    &AgentSteps::pruneOldStatistics,
};
constexpr std::size_t kOpenStep = 0;

// What a step tried again tells, passed on only when it got further: a failure told at start-up
// is not told again every second.
class HeldOutput final : public platform::Alerts {
public:
    int runModal(const platform::Alert& alert) override {
        alerts_.push_back(alert);
        return 0;  // each of start-up's alerts has only "OK"
    }
    StepOutput output() { return {text_, *this}; }
    void passOn(ShellState& state) {
        state.agent.platform.console << text_.str() << std::flush;
        for (const auto& alert : alerts_) (void)state.agent.platform.alerts.runModal(alert);
    }

private:
    std::ostringstream text_;
    std::vector<platform::Alert> alerts_;
};

StepOutput agentOutput(ShellState& state) { return {state.agent.platform.console, state.agent.platform.alerts}; }

bool everyFileOpen(const storage::Databases& databases) {
    return databases.app.load() && databases.helper.load() && databases.browser.load();
}

// What an undone step tried again tells: the opening tells each reason once itself, so a change of
// reason (another thing put in a file's place) is not lost with what the others hold back.
StepOutcome retryStep(ShellState& state, const AgentSteps& steps, std::size_t step, StepOutcome before) {
    if (step == kOpenStep) return steps.createAndOpenDatabases(state, agentOutput(state));
    HeldOutput held;
    const StepOutcome now = (steps.*kSteps[step])(state, held.output());
    if (now < before) held.passOn(state);
    return now;
}

// The undone steps again, in order, up to the first that stays undone for the settings. True once
// none is; then the settings may be read.
bool retryStepsBeforeTheLoad(ShellState& state, const AgentSteps& steps) {
    auto& progress = state.startUp;
    for (std::size_t step = 0; step < kStepsBeforeTheLoad; ++step) {
        const StepOutcome before = progress.outcome(step);
        if (before == StepOutcome::done) continue;
        // The tick's own reopening opens absent files too, and the statistics files alone are no
        // reason to replace the settings file's connection.
        if (step == kOpenStep && state.agent.databases.app.load()) {
            const bool allOpen = everyFileOpen(state.agent.databases);
            progress.record(step, allOpen ? StepOutcome::done : StepOutcome::statisticsUndone);
            continue;
        }
        const StepOutcome now = retryStep(state, steps, step, before);
        progress.record(step, now);
        if (now == StepOutcome::settingsUndone) return false;
    }
    state.agent.databases.settingsStepsUndone = false;
    return true;
}

}  // namespace

void StartUpProgress::record(std::size_t step, StepOutcome outcome) {
    platform::MutexLock lock(mutex_);
    outcomes_.at(step) = outcome;
}

StepOutcome StartUpProgress::outcome(std::size_t step) const {
    platform::MutexLock lock(mutex_);
    return outcomes_.at(step);
}

bool StartUpProgress::settingsUndone() const {
    platform::MutexLock lock(mutex_);
    for (auto outcome : outcomes_) {
        if (outcome == StepOutcome::settingsUndone) return true;
    }
    return false;
}

void StartUpProgress::waitForTheLoad() {
    platform::MutexLock lock(mutex_);
    waiting_ = true;
}

bool StartUpProgress::waiting() const {
    platform::MutexLock lock(mutex_);
    return waiting_;
}

void StartUpProgress::loaded() {
    platform::MutexLock lock(mutex_);
    waiting_ = false;
}

void runStepsBeforeTheLoad(ShellState& state, const AgentSteps& steps) {
    for (std::size_t step = 0; step < kStepsBeforeTheLoad; ++step) {
        state.startUp.record(step, (steps.*kSteps[step])(state, agentOutput(state)));
    }
    // A lock that a later step waited out may have held an earlier one back: once more, in order.
    if (state.startUp.settingsUndone()) (void)retryStepsBeforeTheLoad(state, steps);
    state.agent.databases.settingsStepsUndone = state.startUp.settingsUndone();
}

void loadAtStartUp(ShellState& state, const AgentSteps& steps) {
    if (steps.loadSettings(state, agentOutput(state)) == StepOutcome::done) return;
    state.startUp.waitForTheLoad();
    state.agent.platform.console << kSettingsNotLoadedLine << std::endl;
}

void resumeStartUp(ShellState& state, const AgentSteps& steps) {
    if (!state.startUp.waiting()) return;
    if (!state.agent.currentSettings.loaded() && !retryStepsBeforeTheLoad(state, steps)) return;
    {
        // Between two engine runs, as at a wake.
        platform::MutexLock lock(state.agent.blockMutex);
        if (!state.agent.currentSettings.loaded()) {
            HeldOutput held;
            if (steps.loadSettings(state, held.output()) != StepOutcome::done) return;
            held.passOn(state);
        }
        state.startUp.loaded();
        state.agent.platform.console << kSettingsLoadedAtLastLine << std::endl;
        steps.loadLocalUsers(state);
        steps.autostartBlocks(state);
        steps.runBlockEngine(state, engine::EngineRunReason::requested);
    }
    state.agent.runOnMainQueue([&state, checkForUpdate = steps.checkForUpdate] {
        checkForUpdate(state);
        agent::refreshSettingsInUI(state.agent.window);
    });
}

}  // namespace stillmoor::shell
