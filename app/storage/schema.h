#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/storage/step_outcome.h"
#include "app/storage/storage_context.h"
#include "shared/stored_tables.h"

namespace stillmoor::storage {

// The schema version every file carries once it has the current layout.
inline constexpr std::int32_t kSchemaVersion = 4;

// A table as the programs make it (shared::StoredTable), whose definition the writers compare with
// the one they find.
using ColumnSpec = shared::StoredColumn;
using TableSpec = shared::StoredTable;

// "CREATE TABLE IF NOT EXISTS" statement for `table`; an existing table is left as it is.
std::string createTableSql(const TableSpec& table);

// The table of "data-app.db" and those of "data-helper.db", in the order they are created.
const TableSpec& settingsTable();
const std::vector<TableSpec>& helperTables();
// The tables of "data-browser.db" besides "stats" (whose layout grew by a column), in the order
// its migration creates them.
const std::vector<TableSpec>& browserTables();

// Creates the tables of "data-app.db" and "data-helper.db" and moves "data-helper.db" to the
// current schema version, the version and the tables of "data-helper.db" in one transaction. The
// first statement that fails ends the step silently; absent connections are skipped. Undone where
// a file was absent or a statement failed.
StepOutcome createTables(StorageContext& context);

// An index holding every column the reads of a usage table take (a period's rows for the usage
// queries and the charts, the device total), so that they never visit the table itself.
struct IndexSpec {
    std::string_view name;
    std::string_view table;
    std::vector<std::string_view> columns;
};

// "CREATE INDEX IF NOT EXISTS" statement for `index`; an existing index is left as it is.
std::string createIndexSql(const IndexSpec& index);

// The indexes of the usage tables of "data-helper.db" and of "data-browser.db".
const std::vector<IndexSpec>& helperIndexes();
const std::vector<IndexSpec>& browserIndexes();

// Creates the indexes that are missing on the connections present. One that cannot be made (its
// table missing, a full disk) is passed over: the reads only take longer without it, and the next
// start tries again.
void createUsageIndexes(Databases& databases);

}  // namespace stillmoor::storage
