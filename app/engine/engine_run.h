#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/engine_outputs.h"
#include "app/engine/schedule_placement.h"
#include "platform/date.h"
#include "shared/settings.h"

namespace stillmoor::shell {
class AgentState;
}

// What one engine run shares between its phases. Internal to the engine.
namespace stillmoor::engine {

// The run's own values: its arguments, one reading of the clock, and the outputs it builds.
struct EngineRun {
    EngineRun(shell::AgentState& state, bool minuteChanged, bool secondListed);

    shell::AgentState& state;
    bool minuteChanged;
    bool secondListed;

    Date now;                 // the clock, read once
    Date currentMinute;       // now with seconds and fraction zero
    Date currentSecond;       // now with the fraction zero
    std::string minuteStamp;  // dateStamp of the current minute, written when a phase stamps a block
    std::string loginName;    // the account the agent runs for
    WeekPlacement week;       // the current week, for placing schedule entries

    EngineOutputs outputs;

    // Set when a break end handed the rest of the work to a nested run: this run stops at once and
    // publishes nothing, so the nested run's outputs stand.
    bool handedOver = false;

    // A run at the second an earlier run asked for, not the first run of a new minute.
    bool atListedSecondOnly() const { return secondListed && !minuteChanged; }
};

// One block's pass through the run.
struct BlockVisit {
    std::string name;
    BlockInfo blockInfo;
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
    bool scheduleNotified = false;
};

// Reading and changing the document. Every read goes to the current document, never to a copy
// taken earlier in the run; the callbacks run under the document's lock and must not save.

// Calls `read` with the named block; false, without calling it, while the document or the block
// is absent.
bool readBlock(EngineRun& run, std::string_view name, const std::function<void(const Block&)>& read);
// Changes the named block in place; false while the document or the block is absent.
bool changeBlock(EngineRun& run, std::string_view name, const std::function<void(Block&)>& change);
// Calls `read` with the global options; false while no document is loaded.
bool readOptions(EngineRun& run, const std::function<void(const SubSettings&)>& read);

// A notification switch, on only for the exact text "true" and off while no document is loaded.
bool optionOn(EngineRun& run, std::string SubSettings::*option);
bool optionOn(EngineRun& run, std::optional<std::string> SubSettings::*option);

// Stores the document and asks the settings window to show it; the run does not wait for the window.
void saveAndRefresh(shell::AgentState& state);

// Appends the second of an awaited event to the trigger seconds; a stored second outside a minute
// could never be met by the tick and is left out.
void awaitSecond(EngineRun& run, std::int64_t second);

}  // namespace stillmoor::engine
