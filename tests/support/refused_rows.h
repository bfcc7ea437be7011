#pragma once

#include <filesystem>
#include <string_view>

namespace stillmoor::testing {

// As another program can leave a table of a shared database, so that the programs' writes into it
// fail, as they would on a full disk: `table` of `file` refuses every row written from now on for
// which `condition` (an SQL expression on its columns) is false. The rows there stay as they are,
// and the table keeps its columns and key. A trigger no longer does this: the programs open their
// files with triggers off. False when the table could not be changed.
[[nodiscard]] bool refuseRowsUnless(const std::filesystem::path& file, std::string_view table,
                                    std::string_view condition);
// The table as it was before refuseRowsUnless.
[[nodiscard]] bool acceptEveryRow(const std::filesystem::path& file, std::string_view table);

}  // namespace stillmoor::testing
