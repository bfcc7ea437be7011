#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/user_defaults.h"

namespace stillmoor::shell {

class ShellState;

// Keys of the standard defaults that carry a command to the agent and its reply back.
inline constexpr std::string_view kCommandArgsKey = "commandArgs";
inline constexpr std::string_view kCommandReturnArgsKey = "commandReturnArgs";

inline constexpr double kClientWaitSeconds = 5.0;
inline constexpr double kClientSliceSeconds = 0.1;
inline constexpr std::string_view kNotRespondingLine = "Stillmoor Blocker isn't responding...";

// A stored `commandArgs` value as a list of strings; absent for anything else.
std::optional<std::vector<std::string>> commandArgumentsOf(const std::optional<platform::UserDefaults::Value>& value);

struct ClientContext {
    platform::UserDefaults& standardDefaults;
    platform::Dispatch& dispatch;
    const platform::Clock& clock;
    std::ostream& out;
};

// The client's side: leaves the whole argument list (program path first) for the agent, waits up
// to five seconds for its reply and prints it, or prints the not-responding line.
void runClientExchange(const ClientContext& context, const std::vector<std::string>& arguments);

// The agent's side: runs every command a client leaves, and one already waiting when called. A
// command noticed here runs at once; one noticed later is queued on the main queue. The command is
// removed once it has run. Commands end when the observation is destroyed.
std::unique_ptr<platform::UserDefaults::Observation> observeCommands(ShellState& state);

}  // namespace stillmoor::shell
