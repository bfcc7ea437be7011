#include <optional>

#include "app/shell/shell_state.h"
#include "app/shell/command_handlers.h"
#include "app/engine/guarded_change.h"
#include "app/engine/restart_release.h"
#include "app/enforcement/block_lock.h"
#include "app/enforcement/block_start.h"
#include "app/shell/command_processor.h"
#include "app/shell/window_actions.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"

namespace stillmoor::shell {
namespace {

using enforcement::kStartAsIs;
using enforcement::kStartWithNoLock;
constexpr auto kCommandSource = enforcement::StartSource::command;
constexpr std::int64_t kLongestRandomText = 5000;

const std::string kLockInvalid = "Error: Lock parameters are invalid.\n";
const std::string kAlreadyStarted = "Error: This block is already started.\n";
const std::string kDeviceCannotStart = "Error: This block is already started or can't be started without a lock.\n";
const std::string kDeviceCannotLock = "Error: This block is already started or can't be locked with this lock.\n";
const std::string kLockAlreadySet = "Error: A lock is already set for this block.\n";
const std::string kLockNotLonger = "Error: Lock duration must be longer than currently set.\n";
const std::string kRandomTextLength = "Error: The new random text length needs to be a number between 1 and 5000.\n";
const std::string kPasswordCharacters = "Error: Your password can not contain \\, ', or \".\n";

bool isOff(const Block& block) { return block.enabled == "false"; }
bool isScheduledAndOff(const Block& block) { return block.type == kScheduledType && isOff(block); }

// Whether a timed lock (or device period) written in `stamp` lets a new end of `end` be set:
// a running one only when the new end is later. Absent: go ahead; otherwise the refusal.
std::optional<std::string> timedEndRefusal(const Block& block, std::string_view stamp, Date end,
                                           bool mayStartOtherwise) {
    if (splitBlockText(stamp).size() == 5) {
        auto current = readDateStamp(stamp);
        if (!current) return kLockInvalid;
        if (end > *current || isOff(block)) return std::nullopt;
        return kLockNotLonger;
    }
    if (mayStartOtherwise) return std::nullopt;
    return kLockAlreadySet;
}

bool hasPasswordBreakingCharacter(const std::string& password) {
    return password.find_first_of("\\\"'") != std::string::npos;
}

// Calls the start or lock operation and refreshes the page. The lock guard may still refuse what
// the checks here let through.
std::string started(const CommandCall& call, auto operation) {
    std::optional<std::string> refused = operation();
    if (refused) return guardRefusalReply(*refused);
    postRefreshSettingsInUI(call.state);
    return {};
}

std::string startWebsiteAndAppBlock(const CommandCall& call, const std::string& key, const Block& block) {
    auto& state = call.state;
    const auto size = call.arguments.size();
    if (size == 3) {
        if (!isOff(block)) return kAlreadyStarted;
        return started(call, [&] {
            return enforcement::startBlock(state, kCommandSource, key, call.now, kStartWithNoLock);
        });
    }
    if (size == 4) {
        if (call[3] != "-as-is") return kLockInvalid;
        return started(call, [&] { return enforcement::startBlock(state, kCommandSource, key, call.now, kStartAsIs); });
    }
    if (size != 5) return kLockInvalid;
    const std::string& option = call[3];
    const std::string& value = call[4];
    if (option == "-lock") {
        auto minutes = parseBlockInteger(value);
        if (!minutes) return kLockInvalid;
        auto end = tryDateAdding(call.now, *minutes, CalendarUnit::minute);
        if (!end) return kLockInvalid;
        bool mayStart = isOff(block) || block.lock == kNoLock;
        if (auto refused = timedEndRefusal(block, block.lock, *end, mayStart)) return *refused;
        return started(call, [&] { return enforcement::startBlock(state, kCommandSource, key, *end, *minutes); });
    }
    if (option == "-random-text") {
        auto length = parseBlockInteger(value);
        if (!length) return kLockInvalid;
        if (!(isOff(block) || block.lock == kNoLock)) return kLockAlreadySet;
        if (*length < 1 || *length > kLongestRandomText) return kRandomTextLength;
        return started(call, [&] { return enforcement::lockBlockWithRandomText(state, key, *length); });
    }
    if (option == "-password") {
        if (!(isOff(block) || block.lock == kNoLock)) return kLockAlreadySet;
        if (hasPasswordBreakingCharacter(value)) return kPasswordCharacters;
        return started(call, [&] { return enforcement::lockBlockWithPassword(state, key, value); });
    }
    return kLockInvalid;
}

std::string startDeviceBlock(const CommandCall& call, const std::string& key, const Block& block) {
    auto& state = call.state;
    const auto size = call.arguments.size();
    if (size == 3 || size == 4) {
        if (size == 4 && call[3] != "-as-is") return kLockInvalid;
        if (!isScheduledAndOff(block)) return kDeviceCannotStart;
        auto minutes = size == 3 ? kStartWithNoLock : kStartAsIs;
        return started(call, [&] {
            return enforcement::startDeviceBlock(state, kCommandSource, key, call.now, minutes);
        });
    }
    if (size != 5) return kLockInvalid;
    const std::string& option = call[3];
    const std::string& value = call[4];
    bool mayLock = isScheduledAndOff(block) || block.lock == kNoLock;
    if (option == "-lock") {
        auto minutes = parseBlockInteger(value);
        if (!minutes) return kLockInvalid;
        auto end = tryDateAdding(call.now, *minutes, CalendarUnit::minute);
        if (!end) return kLockInvalid;
        bool mayStart = isOff(block) || (block.type == kContinuousType && block.timer.empty()) ||
                        (block.type == kScheduledType && block.lock == kNoLock);
        if (auto refused = timedEndRefusal(block, block.timer, *end, mayStart)) return *refused;
        return started(call, [&] { return enforcement::startDeviceBlock(state, kCommandSource, key, *end, *minutes); });
    }
    if (option == "-random-text") {
        auto length = parseBlockInteger(value);
        if (!length) return kLockInvalid;
        if (!mayLock) return kDeviceCannotLock;
        if (*length < 1 || *length > kLongestRandomText) return kRandomTextLength;
        return started(call, [&] { return enforcement::lockDeviceBlockWithRandomText(state, key, *length); });
    }
    if (option == "-password") {
        if (!mayLock) return kDeviceCannotLock;
        if (hasPasswordBreakingCharacter(value)) return kPasswordCharacters;
        return started(call, [&] { return enforcement::lockDeviceBlockWithPassword(state, key, value); });
    }
    return kLockInvalid;
}

std::string switchOff(const CommandCall& call, const std::string& key, engine::ChangeAuthority authority) {
    auto change = engine::changeBlockUnderGuard(call.state, authority, key, [&](Block& block) {
        block.enabled = "false";
        block.startTime = dateStampOf(call.now);
        return true;
    });
    if (change.refused()) return guardRefusalReply(change.refusal);
    // A dated autostart whose time has come is spent: the block will not start by it again.
    engine::expireDatedAutostart(call.state, key);
    storeAndRefresh(call.state);
    return {};
}

}  // namespace

std::string startCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    const Block& block = call.snapshot.blocks.at(*key);
    if (isDeviceBlockName(*key)) return startDeviceBlock(call, *key, block);
    return startWebsiteAndAppBlock(call, *key, block);
}

std::string stopCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    const Block& block = call.snapshot.blocks.at(*key);
    if (block.enabled != "true") return "Error: Block is not enabled.\n";
    bool unlocked = block.lock == kNoLock && (!isDeviceBlockName(*key) || block.timer.empty());
    if (unlocked) return switchOff(call, *key, engine::ChangeAuthority::operation);
    if (block.lock == "password") {
        if (call.arguments.size() != 5) return "Error: Invalid number of parameters to unlock password lock.\n";
        if (call[3] != "-password") return "Error: Invalid lock parameter.\n";
        if (call[4] != block.password) return "Error: Invalid password provided.\n";
        return switchOff(call, *key, engine::ChangeAuthority::passwordStop);
    }
    return "Error: This block is locked and can't be stopped via command line.\n";
}

std::string toggleCommand(const CommandCall& call) {
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    // Operands after the name are not passed on: a password-locked block cannot be toggled off.
    std::string option = call.snapshot.blocks.at(*key).enabled == "true" ? "-stop" : "-start";
    return runCommand(call.state, {"", option, call[2]});
}

}  // namespace stillmoor::shell
