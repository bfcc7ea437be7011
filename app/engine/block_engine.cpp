/*
 * Runs the engine once over every block, under the block mutex, so that runs never overlap. Each
 * visit recycles the block's earlier title storage, gives a stopped block its autostart, runs the
 * lock phase, then lets the schedule decide whether the lists are emptied or the break kind and
 * the listing run. When a break end hands over to a nested run, this run stops at once and the
 * nested run's outputs stand.
 */
#include "app/engine/block_engine.h"

#include <memory>
#include <string>
#include <vector>

#include "app/agent/agent_state.h"
#include "app/engine/engine_phases.h"
#include "app/engine/markers.h"
#include "app/engine/restart_release.h"
#include "platform/mutex.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// A block the run cannot read counts as not running.
bool isRunning(EngineRun& run, const std::string& name) {
    bool running = false;
    readBlock(run, name, [&](const shared::Block& block) { running = shared::isExactlyTrue(block.enabled); });
    return running;
}

// The block's record of an earlier run, for the storage of its titles; everything else starts from
// its default, the lists shared with the block's when it is listed.
agent::BlockInfo recycledRecord(EngineRun& run, const std::string& name) {
    agent::BlockInfo record;
    auto earlier = run.outputs.blockInfos.find(name);
    if (earlier == run.outputs.blockInfos.end()) return record;
    // Only the title list is carried over; the rest of the earlier record is overwritten when the
    // visit stores its new one.
    record.titleList = std::move(earlier->second.titleList);
    return record;
}

void emptyLists(agent::BlockInfo& record) {
    record.blockList.clear();
    record.exceptionList.clear();
    record.allowanceList.clear();
    record.titleList.clear();
}

void visitBlock(EngineRun& run, const std::string& name) {
    BlockVisit visit;
    visit.name = name;
    visit.blockInfo = recycledRecord(run, name);
    // The autostart comes before the lock phase, so a block it starts is judged as running in this
    // same visit.
    if (!isRunning(run, name)) {
        run.memory.forgetSwitchedOffBlock(name);
        runAutostart(run, visit);
    }
    runLockPhase(run, visit);
    switch (evaluateSchedule(run, visit)) {
        case ScheduleOutcome::notEnabled:
            emptyLists(visit.blockInfo);
            break;
        case ScheduleOutcome::notApplying:
        case ScheduleOutcome::notBlocking:
            emptyLists(visit.blockInfo);
            // Lock flags are cleared only here: a disabled block keeps them untouched.
            setLockFlags(run, visit, false);
            break;
        case ScheduleOutcome::blocking:
            run.outputs.blockingNow = true;
            applyBreakKind(run, visit);
            // The nested run has already published, so this visit stores no record and stops.
            if (run.handedOver) return;
            listBlock(run, visit);
            break;
    }
    run.outputs.blockInfos[name] = std::move(visit.blockInfo);
}

std::vector<std::string> blockNames(storage::CurrentSettings& currentSettings) {
    std::vector<std::string> names;
    currentSettings.update([&](shared::Settings& settings) {
        names.reserve(settings.blocks.size());
        // The names are copied out so that visits may change the settings without upsetting this
        // list.
        for (const auto& entry : settings.blocks) names.push_back(entry.first);
    });
    return names;
}

// The installer stays locked while some block runs and the user asked for it.
void keepInstallerLockInStep(EngineRun& run) {
    MarkerContext markers{run.state.platform.paths, run.state.platform.fileSystem};
    if (run.outputs.anyBlockEnabled && optionOn(run, &shared::SubSettings::blockInstaller)) {
        createInstallerLockMarker(markers);
    } else {
        removeInstallerLockMarker(markers);
    }
}

// One level of a chain of nested runs, for as long as the run lasts.
class ChainLevel {
public:
    explicit ChainLevel(agent::BreakEndChain& chain) : chain_(chain) { chain_.enterRun(); }
    ~ChainLevel() { chain_.leaveRun(); }
    ChainLevel(const ChainLevel&) = delete;
    ChainLevel& operator=(const ChainLevel&) = delete;

private:
    agent::BreakEndChain& chain_;
};

}  // namespace

EngineRunReason tickReason(bool minuteChanged, bool secondListed) {
    // For example, a new minute at a listed second gives newMinuteAtListedSecond, and no change at
    // an unlisted second gives requested.
    if (!minuteChanged) return secondListed ? EngineRunReason::listedSecond : EngineRunReason::requested;
    return secondListed ? EngineRunReason::newMinuteAtListedSecond : EngineRunReason::newMinute;
}

void runBlockEngine(agent::AgentState& state, EngineRunReason reason) {
    platform::MutexLock lock(state.blockMutex);
    // Declared before the run, so the chain level is left only after the run is destroyed, and the
    // mutex is released last.
    ChainLevel level(state.engineMemory.breakEndChain());
    EngineRun run(state, reason);
    // When the settings cannot be brought up to date, empty outputs are published and no block is
    // visited.
    if (!state.currentSettings.update([](shared::Settings&) {})) {
        state.outputs.publish(std::make_shared<const agent::EngineOutputs>());
        return;
    }
    checkRestartMarker(state);
    endPauseIfOver(run);
    const auto names = blockNames(state.currentSettings);
    for (const auto& name : names) {
        visitBlock(run, name);
        if (run.handedOver) return;
    }
    keepInstallerLockInStep(run);
    run.publish(names);
}

}  // namespace stillmoor::engine
