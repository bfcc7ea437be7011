#pragma once

#include <string>
#include <vector>

#include "app/engine/operation_context.h"
#include "app/storage/settings_store.h"
#include "platform/date.h"
#include "shared/settings.h"

// The option handlers of the command processor, shared between its source files.
namespace stillmoor::shell {

class ShellState;

// One command being carried out: the arguments as relayed, the document as it was when the
// command began, and the instant it began.
struct CommandCall {
    ShellState& state;
    const std::vector<std::string>& arguments;
    const shared::Settings& snapshot;
    Date now;

    bool has(std::size_t index) const { return arguments.size() > index; }
    const std::string& operator[](std::size_t index) const { return arguments[index]; }
};

// Saves the document, runs the engine once and refreshes the settings page; what became of the save.
storage::SaveResult storeAndRefresh(ShellState& state);

// The reply to a change that was made: empty once stored, kNotStoredReply when its save failed (the
// save has said why on the console), as a change that a restart would lose must not pass for done.
std::string changeMadeReply(const storage::SaveResult& saved);

// The reply to a change the lock guard refused, after the command's own checks let it through.
std::string guardRefusalReply(const std::string& reason);

// "-start", "-stop", "-toggle".
std::string startCommand(const CommandCall& call);
std::string stopCommand(const CommandCall& call);
std::string toggleCommand(const CommandCall& call);

// "-add-block", "-add-device-block", "-add", the four break options, "-pause".
std::string addBlockCommand(const CommandCall& call);
std::string addDeviceBlockCommand(const CommandCall& call);
std::string addCommand(const CommandCall& call);
std::string breakCommand(const CommandCall& call,
                         storage::SaveResult (*operation)(const engine::OperationContext&, const std::string&));
std::string pauseCommand(const CommandCall& call);

}  // namespace stillmoor::shell
