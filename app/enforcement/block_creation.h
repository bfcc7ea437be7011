#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"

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

// The sentences a new block's name is refused with, in the words of whoever asked for it.
struct NameRefusals {
    std::string used;          // another block stands in the way (shared::isNameUsed)
    std::string notPrintable;  // the name holds control characters
    std::string blank;         // the name shows nothing
    std::string reserved;      // a website & app block's name of a device block's form
    std::string devicePrefix;  // a device block's name that begins with the device prefix
};

// A website and application block named `name`, with the exception for local files, locked by the
// settings password when that password guards "lock". Saved, the engine run, the page refreshed.
engine::OperationOutcome addWebsiteAndAppBlock(const engine::OperationContext& context, const std::string& name,
                                               const NameRefusals& refusals);

// A device block named `name` (stored under "Frostlock," + `name`) that does `action`. Saved, the
// engine run, the page refreshed.
engine::OperationOutcome addDeviceBlock(const engine::OperationContext& context, const std::string& name,
                                        DeviceAction action, const NameRefusals& refusals);

}  // namespace stillmoor::enforcement
