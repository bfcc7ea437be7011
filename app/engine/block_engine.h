#pragma once

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::engine {

// One synchronous run over every block: applies what time has made due, saves the document when
// it changed it, announces each event and publishes fresh outputs. `minuteChanged` and
// `secondListed` come from the one-second tick; every other caller passes false for both.
// Runs under the state's block mutex, so runs from different threads never overlap.
void runBlockEngine(agent::AgentState& state, bool minuteChanged, bool secondListed);

}  // namespace stillmoor::engine
