#include "app/engine/engine_run.h"

#include "app/shell/agent_state.h"
#include "app/storage/settings_store.h"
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

}  // namespace

EngineRun::EngineRun(shell::AgentState& state, bool minuteChanged, bool secondListed)
    : state(state),
      minuteChanged(minuteChanged),
      secondListed(secondListed),
      now(state.platform.clock.now()),
      currentMinute(withoutSeconds(now)),
      currentSecond(withoutFraction(now)),
      minuteStamp(dateStampOf(now)),
      loginName(state.platform.session.loginName()),
      week(now) {}

bool readBlock(EngineRun& run, std::string_view name, const std::function<void(const Block&)>& read) {
    bool found = false;
    // The document's only lock-holding access; nothing here changes it.
    run.state.currentSettings.update([&](Settings& settings) {
        auto block = settings.blocks.find(std::string(name));
        if (block == settings.blocks.end()) return;
        found = true;
        read(block->second);
    });
    return found;
}

bool changeBlock(EngineRun& run, std::string_view name, const std::function<void(Block&)>& change) {
    bool found = false;
    run.state.currentSettings.update([&](Settings& settings) {
        auto block = settings.blocks.find(std::string(name));
        if (block == settings.blocks.end()) return;
        found = true;
        change(block->second);
    });
    return found;
}

bool readOptions(EngineRun& run, const std::function<void(const SubSettings&)>& read) {
    return run.state.currentSettings.update([&](Settings& settings) { read(settings.settings); });
}

bool optionOn(EngineRun& run, std::string SubSettings::*option) {
    bool on = false;
    readOptions(run, [&](const SubSettings& options) { on = options.*option == "true"; });
    return on;
}

bool optionOn(EngineRun& run, std::optional<std::string> SubSettings::*option) {
    bool on = false;
    readOptions(run, [&](const SubSettings& options) { on = options.*option == "true"; });
    return on;
}

void saveAndRefresh(shell::AgentState& state) {
    auto storage = state.storage();
    storage::saveSettings(storage);
    state.runOnMainQueue([&state] {
        if (state.refreshSettingsInUI) state.refreshSettingsInUI();
    });
}

void awaitSecond(EngineRun& run, std::int64_t second) {
    if (second >= 0 && second <= 59) run.outputs.engineTriggerSeconds.push_back(static_cast<int>(second));
}

}  // namespace stillmoor::engine
