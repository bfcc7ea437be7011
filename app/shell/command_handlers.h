#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/engine/operation_context.h"
#include "app/storage/settings_store.h"
#include "platform/date.h"
#include "shared/settings.h"

// The option handlers of the command processor, shared between its source files.
namespace stillmoor::shell {

class ShellState;

// One command being carried out: the arguments as relayed, the document as it was when the
// command began, the instant it began, and the context its operations run under, in the
// deferred-store mode: a change it makes is stored with those given together with it.
struct CommandCall {
    ShellState& state;
    const std::vector<std::string>& arguments;
    const shared::Settings& snapshot;
    Date now;
    const engine::OperationContext& operation;
    // The changes left with the deferred store before this command began.
    int changesBefore;

    bool has(std::size_t index) const { return arguments.size() > index; }
    const std::string& operator[](std::size_t index) const { return arguments[index]; }
    // Whether an operation of this command left a change for the store.
    bool madeChange() const { return operation.deferred && operation.deferred->changes() > changesBefore; }
};

// What a command came to: a reply settled as it ran, or a change made, whose reply is chosen once
// the store it shares with the changes given with it is known.
class CommandOutcome {
public:
    // A reply settled as the command ran (a refusal, a read, nothing to change); the empty one.
    CommandOutcome() = default;
    CommandOutcome(std::string reply) : reply_(std::move(reply)) {}
    CommandOutcome(const char* reply) : reply_(reply) {}
    // The outcome of a handler whose operations ran: a change made when they left one for the store,
    // else the empty reply.
    static CommandOutcome carriedOut(const CommandCall& call);

    // The reply once the store is known: for a change made, changeMadeReply(stored).
    std::string replyAfter(const storage::SaveResult& stored) const;

private:
    std::string reply_;
    bool madeChange_ = false;
};

// The reply to a change that was made: empty once stored, kNotStoredReply when its save failed (the
// save has said why on the console), as a change that a restart would lose must not pass for done.
std::string changeMadeReply(const storage::SaveResult& saved);

// The reply to a change the lock guard refused, after the command's own checks let it through.
std::string guardRefusalReply(const std::string& reason);

// "-start", "-stop", "-toggle".
CommandOutcome startCommand(const CommandCall& call);
CommandOutcome stopCommand(const CommandCall& call);
CommandOutcome toggleCommand(const CommandCall& call);

// "-add-block", "-add-device-block", "-add", the four break options, "-pause".
CommandOutcome addBlockCommand(const CommandCall& call);
CommandOutcome addDeviceBlockCommand(const CommandCall& call);
CommandOutcome addCommand(const CommandCall& call);
CommandOutcome breakCommand(const CommandCall& call,
                            storage::SaveResult (*operation)(const engine::OperationContext&, const std::string&));
CommandOutcome pauseCommand(const CommandCall& call);

// The outcome of the command `arguments` (its option and operands, as relayed) run as part of
// `call`, from the same snapshot and in the same store: "-toggle" runs "-start" or "-stop" so.
CommandOutcome runWithin(const CommandCall& call, const std::vector<std::string>& arguments);

}  // namespace stillmoor::shell
