#pragma once

#include <string>
#include <vector>

#include "app/storage/storage_context.h"

namespace stillmoor::shell {

// The accounts of this machine: the folders in "/Users" in listing order, without "root",
// "Guest", "Shared" and ".localized" (exact names), made valid UTF-8 (U+FFFD for what is not).
std::vector<std::string> localUserNames(const std::vector<std::string>& folderNames);

// Stores the accounts as `users` of the loaded document (not saved here); a folder that cannot be
// listed stores one empty name. Nothing happens before the settings are loaded.
void loadLocalUsers(storage::StorageContext& context);

}  // namespace stillmoor::shell
