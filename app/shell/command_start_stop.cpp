/*
 * Handles the start, stop and toggle commands. Each takes the call's argument list (program path,
 * command name, block name, then operands) and returns the reply text. Each first turns the name
 * into a block key, and answers with the help hint or the invalid-name reply when it cannot. Start
 * turns the operands into a lock request for the enforcement layer, stop checks the block's stop
 * rule and any password before stopping it, and toggle reruns the call as a start or a stop.
 */
#include <optional>

#include "app/agent/window_requests.h"
#include "app/enforcement/block_stop.h"
#include "app/enforcement/device_block.h"
#include "app/enforcement/start_request.h"
#include "app/shell/command_handlers.h"
#include "app/shell/command_processor.h"
#include "app/shell/shell_state.h"
#include "shared/text_switches.h"

namespace stillmoor::shell {
namespace {

using enforcement::StartRequest;

// Refusal texts get the shared prefix and a line end, so "wrong" gives "Error: wrong\n".
std::string errorReply(std::string_view reason) { return "Error: " + std::string(reason) + "\n"; }

// The request the operands after the name ask for; absent when they ask for none.
std::optional<StartRequest> startRequestOf(const CommandCall& call) {
    // Counts include the program path, the command and the name: {path, "-start", "Work"} is 3 and
    // asks for no lock, and any count outside 3 to 5 asks for none.
    const auto size = call.arguments.size();
    if (size == 3) return StartRequest::noLock();
    if (size == 4) {
        if (call[3] != "-as-is") return std::nullopt;
        return StartRequest::asIs();
    }
    if (size != 5) return std::nullopt;
    const std::string& option = call[3];
    const std::string& value = call[4];
    if (option == "-password") return StartRequest::behindPassword(value);
    // {path, "-start", "Work", "-lock", "30"} asks for a timed lock from the typed text "30";
    // whether that text is a valid number is left to ofTypedNumber.
    if (option == "-lock") return StartRequest::ofTypedNumber(StartRequest::Lock::timed, value);
    if (option == "-random-text") return StartRequest::ofTypedNumber(StartRequest::Lock::randomText, value);
    return std::nullopt;
}

}  // namespace

CommandOutcome startCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    auto request = startRequestOf(call);
    if (!request) return errorReply(enforcement::kLockParametersInvalid);
    const enforcement::StartContext context{call.operation, call.state.agent.platform.notifier,
                                            enforcement::deviceActionContext(call.state.agent)};
    const engine::OperationOutcome outcome =
        enforcement::requestStart(context, enforcement::StartSource::command, *key, *request, call.now);
    if (outcome.isRefused()) return errorReply(outcome.refusal());
    // Only a start that was not refused asks the window to reload its settings.
    agent::postRefreshSettingsInUI(call.state.agent.platform.dispatch, call.state.agent.window);
    return CommandOutcome::carriedOut(call);
}

CommandOutcome stopCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    const shared::Block& block = call.snapshot.blocks.at(*key);
    shared::Openings proven;
    // Only the unlocked and block-password cases go on to stopBlock; the other cases reply here
    // without changing anything.
    switch (enforcement::stopRule(*key, block, call.now)) {
        case enforcement::StopRule::notRunning:
            return "Error: Block is not enabled.\n";
        case enforcement::StopRule::unlocked:
            break;
        case enforcement::StopRule::blockPassword: {
            if (call.arguments.size() != 5) return "Error: Invalid number of parameters to unlock password lock.\n";
            if (call[3] != "-password") return "Error: Invalid lock parameter.\n";
            // Tries are counted in the agent's own record, so a wait that follows earlier tries
            // holds across separate calls.
            enforcement::PasswordAttempts attempts(call.state.agent.passwordTries, call.now);
            const auto tried = enforcement::opensBlockPassword(attempts, block, call[4]);
            if (tried.waiting()) return errorReply(tried.refusal);
            if (!tried.right()) return "Error: Invalid password provided.\n";
            // Tells stopBlock which opening was proven; on the unlocked path it stays empty.
            proven = shared::Opening::blockPassword;
            break;
        }
        case enforcement::StopRule::locked:
            return "Error: This block is locked and can't be stopped via command line.\n";
    }
    const engine::OperationOutcome outcome = enforcement::stopBlock(call.operation, *key, call.now, proven);
    if (outcome.isRefused()) return guardRefusalReply(outcome.refusal());
    return CommandOutcome::carriedOut(call);
}

CommandOutcome toggleCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    // Operands after the name are not passed on: a password-locked block cannot be toggled off.
    std::string option = shared::isExactlyTrue(call.snapshot.blocks.at(*key).enabled) ? "-stop" : "-start";
    return runWithin(call, {"", option, call[2]});
}

}  // namespace stillmoor::shell
