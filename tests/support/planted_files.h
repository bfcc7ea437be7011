#pragma once

#include <filesystem>
#include <string>

// What another program can leave in a shared database file, through a connection of its own with
// SQLite's own settings (the schema writable through SQL).
namespace stillmoor::testing {

// Runs `sql` on `file` and leaves what it wrote in the write-ahead log beside the file, none of it
// copied into the file, as a program killed before its checkpoint leaves it. The file must be in
// write-ahead-log mode. False, with a test failure, where SQLite refused.
bool leaveInTheLog(const std::filesystem::path& file, const std::string& sql);

// Runs `insert` on `file` with its index `index` kept out of it, as the log of another copy of the
// file can leave it: the rows `insert` adds are missing from the index, which SQLite's checks find,
// and what is read through the index lacks them.
bool insertMissingFromIndex(const std::filesystem::path& file, const std::string& index, const std::string& insert);

}  // namespace stillmoor::testing
