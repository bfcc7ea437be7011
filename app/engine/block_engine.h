#pragma once

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::engine {

// Why the engine runs. Only the one-second tick runs it for time's sake, and only its runs give
// the notices that belong to a new minute.
enum class EngineRunReason {
    requested,                // start-up, a reload, or a change a command, page or operation made
    newMinute,                // the tick's run in a minute it has not run in yet
    listedSecond,             // the tick, at a second an earlier run listed, in the same minute
    newMinuteAtListedSecond,  // both at once
};

constexpr bool isNewMinute(EngineRunReason reason) {
    return reason == EngineRunReason::newMinute || reason == EngineRunReason::newMinuteAtListedSecond;
}
constexpr bool isAtListedSecond(EngineRunReason reason) {
    return reason == EngineRunReason::listedSecond || reason == EngineRunReason::newMinuteAtListedSecond;
}

// The tick's reason: the minute changed since its last run, the second is one the last run listed.
// Neither is a requested run.
EngineRunReason tickReason(bool minuteChanged, bool secondListed);

// One synchronous run over every block: applies what time has made due, saves the document when
// it changed it, announces each event and publishes fresh outputs.
// Runs under the state's block mutex, so runs from different threads never overlap.
void runBlockEngine(agent::AgentState& state, EngineRunReason reason);

}  // namespace stillmoor::engine
