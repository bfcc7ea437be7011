#include "app/engine/block_engine.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/engine_phases.h"
#include "app/engine/markers.h"
#include "app/engine/restart_release.h"
#include "app/shell/agent_state.h"

namespace stillmoor::engine {
namespace {

bool isRunning(EngineRun& run, const std::string& name) {
    bool running = false;
    readBlock(run, name, [&](const Block& block) { running = block.enabled == "true"; });
    return running;
}

void visitBlock(EngineRun& run, const std::string& name) {
    BlockVisit visit;
    visit.name = name;
    if (!isRunning(run, name)) {
        run.state.engineMemory.forgetSwitchedOffBlock(name);
        runAutostart(run, visit);
    }
    runLockPhase(run, visit);
    switch (evaluateSchedule(run, visit)) {
        case ScheduleOutcome::notEnabled: break;
        case ScheduleOutcome::notApplying:
        case ScheduleOutcome::notBlocking: setLockFlags(run, visit, false); break;
        case ScheduleOutcome::blocking:
            run.outputs.blockingNow = true;
            applyBreakKind(run, visit);
            if (run.handedOver) return;
            listBlock(run, visit);
            break;
    }
    run.outputs.blockInfos[name] = std::move(visit.blockInfo);
}

std::vector<std::string> blockNames(shell::AgentState& state) {
    std::vector<std::string> names;
    state.currentSettings.update([&](Settings& settings) {
        names.reserve(settings.blocks.size());
        for (const auto& entry : settings.blocks) names.push_back(entry.first);
    });
    return names;
}

// The installer stays locked while some block runs and the user asked for it.
void keepInstallerLockInStep(EngineRun& run) {
    MarkerContext markers{run.state.platform.paths, run.state.platform.fileSystem};
    if (run.outputs.anyBlockEnabled && optionOn(run, &SubSettings::blockInstaller)) {
        createInstallerLockMarker(markers);
    } else {
        removeInstallerLockMarker(markers);
    }
}

}  // namespace

void runBlockEngine(shell::AgentState& state, bool minuteChanged, bool secondListed) {
    std::lock_guard lock(state.blockMutex);
    EngineRun run(state, minuteChanged, secondListed);
    if (!state.currentSettings.update([](Settings&) {})) {
        state.outputs.publish(std::make_shared<const EngineOutputs>());
        return;
    }
    checkRestartMarker(state);
    endPauseIfOver(run);
    for (const auto& name : blockNames(state)) {
        visitBlock(run, name);
        if (run.handedOver) return;
    }
    keepInstallerLockInStep(run);
    state.outputs.publish(std::make_shared<const EngineOutputs>(std::move(run.outputs)));
}

}  // namespace stillmoor::engine
