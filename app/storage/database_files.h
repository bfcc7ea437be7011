#pragma once

#include <string_view>

#include "app/storage/storage_context.h"
#include "shared/database_file_names.h"

namespace stillmoor::storage {

// Mode of every file created in the shared folder: other accounts' agents and relays use them.
inline constexpr unsigned kSharedFileMode = 0777;

// Moves files of the older layout to their names, creates the missing files, opens the three
// connections (replacing the handles) and puts them in write-ahead-log mode. The shared folder
// belongs to the installation and is never created; when the files cannot be opened, one line
// "Error creating database: <error>" is printed and the handles not opened stay absent.
void createAndOpenDatabases(StorageContext& context);

}  // namespace stillmoor::storage
