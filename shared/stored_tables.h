#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/database.h"

// The tables of the three shared files as the programs make them, and how a table found in a file
// differs from that. Every account can make a table there again, otherwise: a view, a key of
// another column, a constraint, an index on an expression. What such a definition holds runs
// inside whatever writes the table, and can refuse every write or take any time, so the programs
// write only into tables of their own definition.
namespace stillmoor::shared {

struct StoredColumn {
    std::string_view name;
    std::string_view type;  // "REAL" or "TEXT"
};

// A table whose columns are all NOT NULL; a one-column key is declared on the column itself.
struct StoredTable {
    std::string_view name;
    std::vector<StoredColumn> columns;
    std::vector<std::string_view> primaryKey;
    // Whether plain indexes of another program's may stand on it besides its key's own: those that
    // cover the statistics reads, of this release and earlier ones. Each is a copy of what it
    // indexes, written with every row: the settings row, of up to 65 MiB, takes none.
    bool takesPlainIndexes = true;
};

// "data-app.db"
const StoredTable& settingsTableDefinition();
// "data-helper.db", in the order they are created.
const std::vector<StoredTable>& helperTableDefinitions();
// "data-browser.db": "stats" first, whose layout grew by the column "user" (added by ALTER TABLE
// with a default), then the others in the order its migration creates them.
const std::vector<StoredTable>& browserTableDefinitions();

// How the table `table.name` of `schema` ("main", or the name a file is attached under) differs
// from `table`, in a few words for the console ("it is a view", "it has a CHECK constraint");
// empty when it is the programs' own, and when the file has no such table (which its statements
// say themselves). Judged through SQLite's pragmas: a table, neither STRICT nor WITHOUT ROWID; the
// columns in order, by name and declared type (either without regard to case), the key, each NOT
// NULL, none generated or hidden; no unique index but that of the key, no partial index, none on
// an expression or with a collation. A plain index on its columns, such as those that cover the
// statistics reads, runs nothing and refuses nothing: it is the programs' as well on a table that
// takes plain indexes (StoredTable::takesPlainIndexes), and another's on one that does not. What
// the pragmas do not show (CHECK, ON CONFLICT, GENERATED, COLLATE) is looked for among the words of
// the stored definition, never in its text as a whole, whose spacing and quoting are its maker's.
Result<std::string, SqlError> tableDifference(SqlStatements& statements, const StoredTable& table,
                                              std::string_view schema = "main");

// The first of `tables` that differs (tableDifference) as a failure of a write into them: "the
// table stats is not the one the programs make (it has a partial index)". Done when none does. Run
// in the write's own transaction: another account can make a table again at any moment.
SqlStatus requireOwnTables(SqlStatements& statements, const std::vector<StoredTable>& tables,
                           std::string_view schema = "main");

// Whether the file holds nothing besides the programs' own tables of `tables` as they make them
// (or fewer), their plain indexes, and SQLite's own tables: a statement that rebuilds the whole
// file (VACUUM) then runs nothing stored in it. An empty difference when it does.
Result<std::string, SqlError> fileDifference(SqlStatements& statements, const std::vector<StoredTable>& tables);

}  // namespace stillmoor::shared
