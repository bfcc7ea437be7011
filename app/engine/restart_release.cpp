/*
 * Releases restart locks once the system has been started since the restart marker was written.
 * checkRestartMarker compares the marker's write time with the boot time before it releases
 * anything. releaseRestartLocks edits every block in one settings update and collects the released
 * names. It then expires the dated autostarts of those blocks one at a time and saves.
 */
#include "app/engine/restart_release.h"

#include <string>
#include <vector>

#include "app/agent/agent_state.h"
#include "app/engine/engine_run.h"
#include "app/engine/markers.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {

void checkRestartMarker(agent::AgentState& state) {
    MarkerContext markers{state.platform.paths, state.platform.fileSystem};
    if (!restartMarkerExists(markers)) return;
    const auto written = restartMarkerWritten(markers);
    const auto booted = state.platform.session.bootTime();
    // Returning here leaves the marker in place, so a later run tries again.
    if (!written || !booted) return;
    // Strictly earlier: a marker written at or after boot is removed without releasing.
    if (*written < *booted) releaseRestartLocks(state);
    removeRestartMarker(markers);
}

void releaseRestartLocks(agent::AgentState& state) {
    // Taken once, so every block switched off here gets the same `startTime`.
    const std::string stamp = shared::dateStampOf(state.platform.clock.now());
    std::vector<std::string> released;
    bool loaded = state.currentSettings.update([&](shared::Settings& settings) {
        for (auto& [name, block] : settings.blocks) {
            // Only the exact text "restart" counts; any other lock is left as it is.
            if (block.lock != "restart") continue;
            if (shared::isExactlyTrue(block.restartUnblock)) {
                block.enabled = "false";
                block.startTime = stamp;
            }
            block.lock = shared::kNoLock;
            block.timer.clear();
            released.push_back(name);
        }
    });
    if (!loaded) return;
    // Runs after the main update has returned, with one updateBlock for each released name.
    for (const auto& name : released) expireDatedAutostart(state.currentSettings, state.platform.clock, name);
    saveAndRefresh(state);
}

void expireDatedAutostart(storage::CurrentSettings& settings, const platform::Clock& clock, std::string_view name) {
    const Date now = clock.now();
    settings.updateBlock(std::string(name), [&](shared::Block& block) {
        if (!block.autostart) return;
        auto dated = shared::readDatedAutostart(*block.autostart);
        // A date equal to now already counts as passed.
        if (dated && now >= dated->date) block.autostart = shared::kNoAutostart;
    });
}

}  // namespace stillmoor::engine
