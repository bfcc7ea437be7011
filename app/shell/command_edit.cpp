#include <optional>

#include "app/enforcement/block_creation.h"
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

constexpr std::string_view kPauseCaller = "SMMsgHost";
constexpr std::int64_t kPauseMinutes = 10;

// The command line's words for a new block's name it does not take, each said as "Error: ...".
const enforcement::NameRefusals kNameRefusals = {
    .used = "Invalid block name. " + std::string(shared::kUsedNameReason),
    .notPrintable = "Invalid block name. Block names can't contain control characters.",
    .blank = "Invalid block name. Block names can't be blank.",
    .reserved = "Invalid block name. " + std::string(shared::kReservedNamesReason),
    .devicePrefix = "Invalid block name. " + std::string(shared::kDevicePrefixReason),
};

// The reply to a new block: empty once stored, or why it was not added.
std::string addedReply(const engine::OperationOutcome& added) {
    if (added.isRefused()) return guardRefusalReply(added.refusal());
    return changeMadeReply(added.save());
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

std::string addBlockCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    return addedReply(
        enforcement::addWebsiteAndAppBlock(engine::operationContext(call.state.agent), call[2], kNameRefusals));
}

std::string addDeviceBlockCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto action = enforcement::DeviceAction::lockScreen;
    if (call.has(3) && call[3] == "-sign-out") action = enforcement::DeviceAction::logOut;
    if (call.has(3) && call[3] == "-shut-down") action = enforcement::DeviceAction::shutDown;
    return addedReply(
        enforcement::addDeviceBlock(engine::operationContext(call.state.agent), call[2], action, kNameRefusals));
}

std::string addCommand(const CommandCall& call) {
    if (!call.has(4)) return std::string(kHelpHintReply);
    const std::string& name = call[2];
    if (shared::isDeviceBlockName(name)) return "Error: Invalid block name. Can not add websites to a device block.\n";
    std::string address = normalisedAddress(call[4]);
    const std::string& tab = call[3];
    std::string reply;
    // Checked against the live document and changed in the same step.
    auto change = engine::changeUnderGuard(
        engine::operationContext(call.state.agent), engine::ChangeAuthority::operation,
        [&](shared::Settings& settings) {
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
    if (change.refused()) return guardRefusalReply(change.refusal);
    if (change.changed()) return changeMadeReply(storeAndRefresh(call.state));
    return reply;
}

std::string breakCommand(const CommandCall& call,
                         storage::SaveResult (*operation)(const engine::OperationContext&, const std::string&)) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    if (!call.snapshot.blocks.contains(call[2])) return std::string(kInvalidBlockNameReply);
    return changeMadeReply(operation(engine::operationContext(call.state.agent), call[2]));
}

std::string pauseCommand(const CommandCall& call) {
    if (!call.has(2) || call[2] != kPauseCaller) return std::string(kHelpHintReply);
    if (shared::isNotFalse(call.snapshot.settings.blockCharity)) return {};
    const auto paused =
        engine::pauseBlocksUntil(engine::operationContext(call.state.agent), engine::ChangeAuthority::pause,
                                 shared::addingMinutes(call.now, kPauseMinutes));
    if (paused.isRefused()) return guardRefusalReply(paused.refusal());
    call.state.agent.platform.notifier.post("Thanks for your donation!", "All blocks are paused for 10 minutes.");
    return changeMadeReply(paused.save());
}

}  // namespace stillmoor::shell
