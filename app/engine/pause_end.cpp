#include <string>

#include "app/agent/agent_state.h"
#include "app/engine/engine_phases.h"
#include "shared/block_text.h"
#include "shared/block_text_stamps.h"

namespace stillmoor::engine {
namespace {

// When a pause ends: the end itself, and the second to come back at when it is still ahead.
struct PauseEnd {
    Date end;
    std::optional<std::int64_t> second;
};

// A pause end that is not six integers forming a date is not left running forever: a readable
// minute with an unreadable second ends at that minute, anything else counts as over.
std::optional<PauseEnd> readPauseEnd(EngineRun& run, std::string_view paused) {
    auto stamp = shared::readPauseStamp(paused);
    switch (stamp.kind) {
        case shared::PauseStamp::Kind::notPaused:
        case shared::PauseStamp::Kind::otherText:
            return std::nullopt;
        case shared::PauseStamp::Kind::running:
            return PauseEnd{stamp.end, stamp.endSecond};
        case shared::PauseStamp::Kind::malformed:
            break;
    }
    auto fields = shared::splitBlockText(paused);
    if (fields.size() >= 6) {
        if (auto minute = shared::readDateStamp(paused)) return PauseEnd{*minute, std::nullopt};
    }
    return PauseEnd{run.now, std::nullopt};
}

}  // namespace

void endPauseIfOver(EngineRun& run) {
    std::string paused;
    if (!run.state.currentSettings.update([&](shared::Settings& settings) { paused = settings.additional.paused; }))
        return;
    auto end = readPauseEnd(run, paused);
    if (!end) return;
    if (end->end > run.now) {
        if (end->second) awaitSecond(run, *end->second);
        return;
    }
    run.state.currentSettings.update(
        [](shared::Settings& settings) { settings.additional.paused = shared::kNotPaused; });
    saveAndRefresh(run.state);
    // Told whatever the notification settings say, and also while the screen is locked.
    run.state.platform.notifier.post("Your blocks have resumed!", "Thanks for taking a pause for a cause!");
}

}  // namespace stillmoor::engine
