/*
 * Carries out the command options that create blocks, add website entries or exceptions to a
 * block, end breaks and pause every block. Each handler first checks its operands in the
 * CommandCall and answers kHelpHintReply when one is missing. It then runs an enforcement or
 * engine operation under call.operation. A lock-guard refusal becomes guardRefusalReply text;
 * anything that went through becomes CommandOutcome::carriedOut, whose reply is settled once the
 * deferred store is known. Only addCommand edits the document itself, inside changeUnderGuard,
 * collecting its own error text in a local reply.
 */
#include <optional>

#include "app/enforcement/block_creation.h"
#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "app/engine/pause_requests.h"
#include "app/shell/command_handlers.h"
#include "app/shell/command_processor.h"
#include "app/shell/shell_state.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/control_characters.h"
#include "shared/date_helpers.h"
#include "shared/text_helpers.h"
#include "shared/text_switches.h"
#include "shared/website_entry_key.h"

namespace stillmoor::shell {
namespace {

// pauseCommand acts only when its operand equals this word; any other operand gets the help hint.
constexpr std::string_view kPauseCaller = "SMMsgHost";
// Added to the command's start instant; the notification text states the same ten minutes.
constexpr std::int64_t kPauseMinutes = 10;

// The command line's words for a new block's name it does not take, each said as "Error: ...".
const enforcement::NameRefusals kNameRefusals = {
    .used = "Invalid block name. " + std::string(shared::kUsedNameReason),
    .notPrintable = "Invalid block name. Block names can't contain control characters.",
    .blank = "Invalid block name. Block names can't be blank.",
    .reserved = "Invalid block name. " + std::string(shared::kReservedNamesReason),
    .devicePrefix = "Invalid block name. " + std::string(shared::kDevicePrefixReason),
};

// A new block added, or why it was not.
CommandOutcome addedOutcome(const CommandCall& call, const engine::OperationOutcome& added) {
    // Without a refusal, carriedOut tells a change from the empty reply by the deferred store's
    // change count.
    if (added.isRefused()) return guardRefusalReply(added.refusal());
    return CommandOutcome::carriedOut(call);
}

// An entry ending in a backslash is no rule Safari's matcher can read: it would let everything through.
bool isInvalidEntry(const std::string& address) { return address.empty() || address.ends_with('\\'); }

// The address as stored: without its scheme and anything up to "www.".
std::string normalisedAddress(const std::string& url) {
    bool hasScheme = shared::startsWith(url, shared::Prefix{"https://"}) ||
                     shared::startsWith(url, shared::Prefix{"http://"}) ||
                     shared::startsWith(url, shared::Prefix{"ftp://"});
    if (!hasScheme) return url;
    std::string address = url;
    if (auto at = address.find("://"); at != std::string::npos) address.erase(0, at + 3);
    if (auto at = address.find("www."); at != std::string::npos) address.erase(0, at + 4);
    return address;
}

}  // namespace

CommandOutcome addBlockCommand(const CommandCall& call) {
    // Operand 2 is the block name, checked by the enforcement call against kNameRefusals.
    if (!call.has(2)) return std::string(kHelpHintReply);
    return addedOutcome(call, enforcement::addWebsiteAndAppBlock(call.operation, call[2], kNameRefusals));
}

CommandOutcome addDeviceBlockCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto action = enforcement::DeviceAction::lockScreen;
    // Any other third operand, or none, keeps lockScreen.
    if (call.has(3) && call[3] == "-sign-out") action = enforcement::DeviceAction::logOut;
    if (call.has(3) && call[3] == "-shut-down") action = enforcement::DeviceAction::shutDown;
    return addedOutcome(call, enforcement::addDeviceBlock(call.operation, call[2], action, kNameRefusals));
}

CommandOutcome addCommand(const CommandCall& call) {
    // Needs the block name, the tab and the address at positions 2, 3 and 4.
    if (!call.has(4)) return std::string(kHelpHintReply);
    const std::string& name = call[2];
    // Refused by name alone, before the guard or the document is consulted.
    if (shared::isDeviceBlockName(name)) return "Error: Invalid block name. Can not add websites to a device block.\n";
    // Normalised before the duplicate check, so the stored form is the one compared.
    std::string address = normalisedAddress(call[4]);
    const std::string& tab = call[3];
    std::string reply;
    // Checked against the live document and changed in the same step.
    auto change =
        engine::changeUnderGuard(call.operation, engine::ChangeAuthority::operation, [&](shared::Settings& settings) {
            auto it = settings.blocks.find(name);
            if (it == settings.blocks.end()) {
                reply = kInvalidBlockNameReply;
                return false;
            }
            shared::Block& block = it->second;
            if (tab == "-web") {
                if (isInvalidEntry(address) || shared::holdsSameWebsiteEntry(block.web, address)) {
                    reply = "Error: This website is invalid or was already added.\n";
                    return false;
                }
                block.web.push_back(address);
                return true;
            }
            if (tab == "-exception") {
                // Exceptions are refused only when the block is enabled and has a lock other than
                // "none"; website entries get no such check here.
                if (shared::isNotFalse(block.enabled) && block.lock != "none") {
                    reply = "Error: This block is locked and exceptions can't be added.\n";
                    return false;
                }
                if (isInvalidEntry(address) || shared::holdsSameWebsiteEntry(block.exceptions, address)) {
                    reply = "Error: This exception is invalid or was already added.\n";
                    return false;
                }
                block.exceptions.push_back(address);
                return true;
            }
            reply = "Error: Invalid block tab.\n";
            return false;
        });
    // A refusal is checked first, since a refused change has also changed nothing and reply would
    // then be empty.
    if (change.refused()) return guardRefusalReply(change.refusal);
    if (!change.changed()) return reply;
    // Left for the store that follows the command.
    (void)engine::saveRunAndRefresh(call.operation);
    return CommandOutcome::carriedOut(call);
}

CommandOutcome breakCommand(const CommandCall& call,
                            storage::SaveResult (*operation)(const engine::OperationContext&, const std::string&)) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    // Checked against the snapshot taken when the command began, not the live document.
    if (!call.snapshot.blocks.contains(call[2])) return std::string(kInvalidBlockNameReply);
    // A block with no such break now changes nothing, and answers the empty reply as one that did.
    (void)operation(call.operation, call[2]);
    return CommandOutcome::carriedOut(call);
}

CommandOutcome pauseCommand(const CommandCall& call) {
    if (!call.has(2) || call[2] != kPauseCaller) return std::string(kHelpHintReply);
    // Whenever blockCharity is anything but false, the command answers empty without pausing or
    // notifying.
    if (shared::isNotFalse(call.snapshot.settings.blockCharity)) return {};
    const auto paused = engine::pauseBlocksUntil(call.operation, engine::ChangeAuthority::pause,
                                                 shared::addingMinutes(call.now, kPauseMinutes));
    if (paused.isRefused()) return guardRefusalReply(paused.refusal());
    // Posted once the pause was not refused, before the store result and its reply are known.
    call.state.agent.platform.notifier.post("Thanks for your donation!", "All blocks are paused for 10 minutes.");
    return CommandOutcome::carriedOut(call);
}

}  // namespace stillmoor::shell
