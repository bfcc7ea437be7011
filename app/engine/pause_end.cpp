#include <string>

#include "app/engine/engine_phases.h"
#include "app/agent/agent_state.h"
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
    auto stamp = readPauseStamp(paused);
    switch (stamp.kind) {
        case PauseStamp::Kind::notPaused:
        case PauseStamp::Kind::otherText: return std::nullopt;
        case PauseStamp::Kind::running: return PauseEnd{stamp.end, stamp.endSecond};
        case PauseStamp::Kind::malformed: break;
    }
    auto fields = splitBlockText(paused);
    if (fields.size() >= 6) {
        if (auto minute = readDateStamp(paused)) return PauseEnd{*minute, std::nullopt};
    }
    return PauseEnd{run.now, std::nullopt};
}

}  // namespace

void endPauseIfOver(EngineRun& run) {
    std::string paused;
    if (!run.state.currentSettings.update([&](Settings& settings) { paused = settings.additional.paused; })) return;
    auto end = readPauseEnd(run, paused);
    if (!end) return;
    if (end->end > run.now) {
        if (end->second) awaitSecond(run, *end->second);
        return;
    }
    run.state.currentSettings.update([](Settings& settings) { settings.additional.paused = kNotPaused; });
    saveAndRefresh(run.state);
    // Told whatever the notification settings say, and also while the screen is locked.
    run.state.platform.notifier.post("Your blocks have resumed!", "Thanks for taking a pause for a cause!");
}

}  // namespace stillmoor::engine
