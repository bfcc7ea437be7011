#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/agent_state.h"
#include "app/agent/engine_outputs.h"
#include "app/engine/block_engine.h"
#include "app/engine/list_rewrite.h"
#include "app/engine/notifications.h"
#include "platform/date.h"
#include "shared/schedule_placement.h"
#include "shared/settings.h"
#include "shared/text_switches.h"
#include "shared/usage_queries.h"

// What one engine run shares between its phases. Internal to the engine.
namespace stillmoor::engine {

// The run's own values: its arguments, one reading of the clock, and the outputs it builds.
struct EngineRun {
    // Only under blockMutex, which the run holds throughout.
    EngineRun(agent::AgentState& state, EngineRunReason reason) REQUIRES(state.blockMutex);
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    agent::AgentState& state;
    agent::EngineMemory& memory;  // the state's, reached under the run's lock
    NotificationContext notifications;
    bool minuteChanged;  // a tick's first run in this minute
    bool secondListed;   // a tick's run at a second an earlier run listed

    Date now;                    // the clock, read once
    Date currentMinute;          // now with seconds and fraction zero
    Date currentSecond;          // now with the fraction zero
    std::string minuteStamp;     // dateStamp of the current minute, written when a phase stamps a block
    std::string loginName;       // the account the agent runs for
    shared::WeekPlacement week;  // the current week, for placing schedule entries

    // The outputs being built. They start from their defaults; only the storage of the lists and
    // records of an earlier run is kept, and the lists are written again through these.
    std::shared_ptr<agent::EngineOutputs> built;
    agent::EngineOutputs& outputs;
    ListRewrite<agent::ListedEntry> blockedApps{outputs.blockedApps};
    ListRewrite<agent::ListedEntry> blockedFolders{outputs.blockedFolders};
    ListRewrite<agent::ListedEntry> blockedFiles{outputs.blockedFiles};
    ListRewrite<agent::ListedEntry> strictStatsApps{outputs.strictStatsApps};
    ListRewrite<agent::ListedEntry> strictStatsFolders{outputs.strictStatsFolders};
    ListRewrite<agent::ListedEntry> strictStatsFiles{outputs.strictStatsFiles};

    // Set when a break end handed the rest of the work to a nested run: this run stops at once and
    // publishes nothing, so the nested run's outputs stand.
    bool handedOver = false;

    // A run at the second an earlier run asked for, not the first run of a new minute.
    bool atListedSecondOnly() const { return secondListed && !minuteChanged; }

    // Ends the lists after the last block and makes the outputs the current ones.
    void publish(const std::vector<std::string>& visitedNames);

    // The run's usage figures: one pass over the statistics for every block that counts its use,
    // over a copy of the document taken at the run's first question. The queries only read the
    // blocks' lists, which no phase changes.
    shared::UsagePass& usage();

private:
    std::optional<shared::Settings> usageSettings_;
    std::optional<shared::UsagePass> usage_;
};

// One block's pass through the run.
struct BlockVisit {
    std::string name;
    agent::BlockInfo blockInfo;
    bool locked = false;

    // How the break kind wants the block listed.
    bool exemptNow = false;
    bool publishAsAllowance = false;

    // Handed from the schedule step to the kinds that follow it.
    std::optional<Date> blockStartDate;  // absent when `startTime` is empty or unreadable
    Date blockNow;
    std::optional<Date> pomodoroStartDate;
    std::optional<Date> scheduleWindowStart;
    std::optional<Date> scheduleWindowEnd;
    std::string activeBreakSpec;
    // The id of the schedule entry `activeBreakSpec` came from; absent for a continuous block.
    std::optional<std::string> activeScheduleEntryId;
    bool scheduleNotified = false;
};

// Reading and changing the document. Every read goes to the current document, never to a copy
// taken earlier in the run; the callbacks run under the document's lock and must not save.

// Calls `read` with the named block; false, without calling it, while the document or the block
// is absent.
bool readBlock(EngineRun& run, const std::string& name, const std::function<void(const shared::Block&)>& read);
// Changes the named block in place; false while the document or the block is absent.
bool changeBlock(EngineRun& run, const std::string& name, const std::function<void(shared::Block&)>& change);
// Calls `read` with the global options; false while no document is loaded.
bool readOptions(EngineRun& run, const std::function<void(const shared::SubSettings&)>& read);

// A switch among the global options: on only for the exact text "true", off while no document is
// loaded.
template <class Option>
bool optionOn(EngineRun& run, Option shared::SubSettings::*option) {
    bool on = false;
    readOptions(run, [&](const shared::SubSettings& options) { on = shared::isExactlyTrue(options.*option); });
    return on;
}

// Stores the document and asks the settings window to show it; the run does not wait for the window.
void saveAndRefresh(agent::AgentState& state);

// Appends the second of an awaited event to the trigger seconds; a stored second outside a minute
// could never be met by the tick and is left out.
void awaitSecond(EngineRun& run, std::int64_t second);

}  // namespace stillmoor::engine
