#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/engine/operation_context.h"
#include "app/storage/settings_store.h"
#include "shared/result.h"

// New blocks made by request, switched off, with every field set: a website and application block
// under its name, a device block under "Frostlock," followed by its name.
namespace stillmoor::enforcement {

// What a device block does while it lasts; its one entry is "frostlock:" followed by the word.
enum class DeviceAction {
    lockScreen,  // "lock"
    logOut,      // "logoff"
    shutDown,    // "shutdown"
};
std::string_view deviceActionWord(DeviceAction action);
// The action a word names; absent for any other word.
std::optional<DeviceAction> deviceActionOfWord(std::string_view word);

// Why a new block was not added.
struct NewBlockRefusal {
    enum class Reason {
        nameUsed,          // a block has the name, or its device block's name, or the name is reserved
        nameNotPrintable,  // the name holds control characters
        refusedByGuard,    // the lock guard's sentence is in `guardReason`
    };
    Reason reason = Reason::nameUsed;
    std::string guardReason;
};
// The block was added, with what became of its save, or why not.
using NewBlockResult = shared::Result<storage::SaveResult, NewBlockRefusal>;

// A website and application block named `name`, with the exception for local files, locked by the
// settings password when that password guards "lock". Saved, the engine run, the page refreshed.
NewBlockResult addWebsiteAndAppBlock(const engine::OperationContext& context, const std::string& name);

// A device block named `name` (stored under "Frostlock," + `name`) that does `action`. Saved, the
// engine run, the page refreshed.
NewBlockResult addDeviceBlock(const engine::OperationContext& context, const std::string& name, DeviceAction action);

}  // namespace stillmoor::enforcement
