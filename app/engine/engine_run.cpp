#include "app/engine/engine_run.h"

#include <algorithm>

#include "app/agent/agent_state.h"
#include "app/agent/window_requests.h"
#include "app/engine/change_steps.h"
#include "platform/local_calendar.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine {
namespace {

Date withoutSeconds(Date now) {
    auto c = platform::local_calendar::components(now);
    // Subtracting keeps the minute also in the hour a daylight-saving change repeats.
    return now.plusSeconds(-(c.second + c.fraction));
}

Date withoutFraction(Date now) {
    auto c = platform::local_calendar::components(now);
    return now.plusSeconds(-c.fraction);
}

// Keeps the storage of the lists and records of an earlier run; every other output starts from
// its default.
agent::EngineOutputs& startOver(agent::EngineOutputs& outputs) {
    agent::EngineOutputs fresh;
    fresh.blockInfos = std::move(outputs.blockInfos);
    fresh.blockedApps = std::move(outputs.blockedApps);
    fresh.blockedFolders = std::move(outputs.blockedFolders);
    fresh.blockedFiles = std::move(outputs.blockedFiles);
    fresh.strictStatsApps = std::move(outputs.strictStatsApps);
    fresh.strictStatsFolders = std::move(outputs.strictStatsFolders);
    fresh.strictStatsFiles = std::move(outputs.strictStatsFiles);
    outputs = std::move(fresh);
    return outputs;
}

}  // namespace

EngineRun::EngineRun(agent::AgentState& state, EngineRunReason reason)
    : state(state),
      memory(state.engineMemory),
      notifications(notificationContext(state)),
      minuteChanged(isNewMinute(reason)),
      secondListed(isAtListedSecond(reason)),
      now(state.platform.clock.now()),
      currentMinute(withoutSeconds(now)),
      currentSecond(withoutFraction(now)),
      minuteStamp(shared::dateStampOf(now)),
      loginName(state.platform.session.loginName()),
      week(now),
      built(state.outputs.takeReusable()),
      outputs(startOver(*built)) {}

void EngineRun::publish(const std::vector<std::string>& visitedNames) {
    for (auto* list :
         {&blockedApps, &blockedFolders, &blockedFiles, &strictStatsApps, &strictStatsFolders, &strictStatsFiles}) {
        list->finish();
    }
    // Records of blocks that are gone; the names come sorted, like the records.
    std::erase_if(outputs.blockInfos, [&](const auto& record) {
        return !std::binary_search(visitedNames.begin(), visitedNames.end(), record.first);
    });
    state.outputs.publishReusable(std::move(built));
}

shared::UsagePass& EngineRun::usage() {
    if (!usage_) {
        usageSettings_ = state.currentSettings.copy();
        shared::UsageContext context{state.platform.clock, usageSettings_ ? &*usageSettings_ : nullptr,
                                     state.databases.helper.load(), state.databases.browser.load(), loginName};
        context.patterns = &state.usagePatterns;
        context.lastFigures = &state.usageFigures;
        context.stopRequested = state.endRequested;
        usage_.emplace(context);
    }
    return *usage_;
}

bool readBlock(EngineRun& run, const std::string& name, const std::function<void(const shared::Block&)>& read) {
    // The document's only lock-holding access; nothing here changes it.
    return changeBlock(run, name, [&](const shared::Block& block) { read(block); });
}

bool changeBlock(EngineRun& run, const std::string& name, const std::function<void(shared::Block&)>& change) {
    return run.state.currentSettings.updateBlock(name, change);
}

bool readOptions(EngineRun& run, const std::function<void(const shared::SubSettings&)>& read) {
    return run.state.currentSettings.update([&](shared::Settings& settings) { read(settings.settings); });
}

void saveAndRefresh(agent::AgentState& state) {
    // The engine's own change: a failed save has said why on the console, and the next one stores it.
    auto storage = state.storage();
    (void)storage::saveSettings(storage);
    agent::postRefreshSettingsInUI(state.platform.dispatch, state.window);
}

void awaitSecond(EngineRun& run, std::int64_t second) {
    if (second >= 0 && second <= 59) run.outputs.engineTriggerSeconds.push_back(static_cast<int>(second));
}

}  // namespace stillmoor::engine
