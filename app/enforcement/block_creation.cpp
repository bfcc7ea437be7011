/*
 * Creates new switched-off blocks on request: a website and application block under its own name,
 * or a device block under a prefixed key. Each public entry judges the name first. addBlock then
 * holds the block mutex and, inside one guarded change on the live settings, checks the key and
 * inserts the freshly built block, so no other change can slip between check and insert. A
 * successful insert is saved, the engine run and the page refreshed; any refusal leaves the
 * settings untouched.
 */
#include "app/enforcement/block_creation.h"

#include <utility>
#include <vector>

#include "app/engine/change_steps.h"
#include "app/engine/guarded_change.h"
#include "platform/mutex.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/password_areas.h"
#include "shared/settings.h"

namespace stillmoor::enforcement {
namespace {

// A new block, switched off, with every field set.
shared::Block newBlock(std::string lock, std::vector<std::string> exceptions, std::vector<std::string> apps) {
    // Every field is overwritten after the default block, so the result does not depend on what
    // makeDefaultBlock fills in.
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = "false";
    block.autostart = "none";
    block.type = std::string(shared::kContinuousType);
    block.timer = "";
    block.startTime = "";
    block.pomodoroTime = "";
    block.lock = std::move(lock);
    block.lockUnblock = "true";
    block.restartUnblock = "true";
    block.breaks = "none";
    block.password = "";
    block.randomTextLength = "";
    block.window = "";
    block.users = "all";
    block.web = {};
    block.exceptions = std::move(exceptions);
    block.apps = std::move(apps);
    block.schedule = {};
    block.customUsers = {};
    return block;
}

// The key a device block is stored and checked under; its name problem is still judged on the bare
// name.
std::string deviceKey(const std::string& name) { return std::string(shared::kDeviceBlockPrefix) + name; }

// Why a name with `problem` is refused, in the asker's words; nothing for a fit one.
std::optional<std::string> nameRefusal(shared::NameProblem problem, const NameRefusals& refusals) {
    switch (problem) {
        case shared::NameProblem::none:
            return std::nullopt;
        case shared::NameProblem::blank:
            return refusals.blank;
        case shared::NameProblem::controlCharacters:
            return refusals.notPrintable;
        case shared::NameProblem::reserved:
            return refusals.reserved;
        case shared::NameProblem::devicePrefix:
            return refusals.devicePrefix;
    }
    // Reached only for a value outside the listed enumerators, which is refused as not printable.
    return refusals.notPrintable;
}

// Stores the block `make` builds from the live document under `key`, unless its name has `problem`
// or another block stands in the new one's way there; the key is judged and the block added in one
// step.
template <class Make>
engine::OperationOutcome addBlock(const engine::OperationContext& context, const std::string& key,
                                  shared::NameProblem problem, const NameRefusals& refusals, Make make) {
    if (auto refusal = nameRefusal(problem, refusals)) return engine::OperationOutcome::refused(std::move(*refusal));
    // Held across the check and the insert so no other block operation can add the same key in
    // between.
    platform::MutexLock lock(context.blockMutex);
    bool taken = false;
    auto change =
        engine::changeUnderGuard(context, engine::ChangeAuthority::operation, [&](shared::Settings& settings) {
            // `taken` records why the change was declined, since an unchanged result alone would
            // not tell a used name from settings that are not loaded.
            taken = shared::isNameUsed(settings.blocks, key);
            if (taken) return false;
            settings.blocks[key] = make(settings);
            return true;
        });
    // A used name is answered with the caller's own sentence, ahead of any refusal from the guard.
    if (taken) return engine::OperationOutcome::refused(refusals.used);
    if (change.refused()) return engine::OperationOutcome::refused(std::move(change.refusal));
    // Neither taken nor refused, yet nothing changed: reported as settings not loaded.
    if (!change.changed())
        return engine::OperationOutcome::refused("The settings are not loaded, so nothing was added.");
    return engine::OperationOutcome::ofSave(engine::saveRunAndRefresh(context));
}

}  // namespace

std::string_view deviceActionWord(DeviceAction action) {
    switch (action) {
        case DeviceAction::lockScreen:
            return "lock";
        case DeviceAction::logOut:
            return "logoff";
        case DeviceAction::shutDown:
            return "shutdown";
    }
    return "lock";
}

std::optional<DeviceAction> deviceActionOfWord(std::string_view word) {
    // Inverse of deviceActionWord, trying each action in turn so the two cannot drift apart;
    // matching is exact, so "logoff" gives logOut and "Lock" gives nothing.
    for (auto action : {DeviceAction::lockScreen, DeviceAction::logOut, DeviceAction::shutDown}) {
        if (word == deviceActionWord(action)) return action;
    }
    return std::nullopt;
}

engine::OperationOutcome addWebsiteAndAppBlock(const engine::OperationContext& context, const std::string& name,
                                               const NameRefusals& refusals) {
    return addBlock(context, name, shared::newBlockNameProblem(name), refusals, [](const shared::Settings& settings) {
        // "lock" is not a permission: it makes the settings password lock every new block.
        const bool locksNewBlocks = shared::isAreaProtected(settings.settings, shared::kLockArea);
        return newBlock(std::string(locksNewBlocks ? shared::kSettingsPasswordLock : shared::kNoLock),
                        {std::string(shared::kLocalFilesException)}, {});
    });
}

engine::OperationOutcome addDeviceBlock(const engine::OperationContext& context, const std::string& name,
                                        DeviceAction action, const NameRefusals& refusals) {
    return addBlock(context, deviceKey(name), shared::newDeviceBlockNameProblem(name), refusals,
                    [&](const shared::Settings&) {
                        // No exceptions, lock "none" and one app entry, e.g. logOut gives
                        // "frostlock:logoff".
                        return newBlock("none", {}, {"frostlock:" + std::string(deviceActionWord(action))});
                    });
}

}  // namespace stillmoor::enforcement
