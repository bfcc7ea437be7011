#include "shared/stored_tables.h"

#include <algorithm>
#include <cctype>

namespace stillmoor::shared {
namespace {

// A statistics table keyed by date and `item`, with the columns in this order; it takes plain
// indexes by the member's default.
StoredTable usageTable(std::string_view name, std::string_view item) {
    return {name, {{"date", "REAL"}, {item, "TEXT"}, {"seconds", "REAL"}, {"user", "TEXT"}}, {"date", item}};
}

// Always named "statsBlocked"; the helper keys it by file and the browser by domain.
StoredTable eventTable(std::string_view item) {
    return {"statsBlocked", {{"date", "REAL"}, {item, "TEXT"}, {"user", "TEXT"}}, {"date", item}};
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// False for any value that is not text, such as a NULL name, so it matches no table.
bool sameName(const SqlValue& found, std::string_view name) {
    const auto* text = std::get_if<std::string>(&found);
    return text && asciiLower(*text) == asciiLower(name);
}

// -1 when SQLite gave no integer: the column and partial-index checks then count the flag as set,
// and a key place as wrong.
std::int64_t integerOf(const SqlValue& value) {
    const auto* number = std::get_if<std::int64_t>(&value);
    return number ? *number : -1;
}

// Empty for NULL or a number, so the type and collation checks then differ from any expected name.
std::string textOf(const SqlValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// "a", "a and b", "a, b and c"
std::string namesList(const std::vector<std::string_view>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // For three names: "date", then ", file", then " and title".
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return list;
}

// The words of a stored definition, upper-cased, with its quoted names, literals and comments left
// out: a name or text that reads "CHECK" is no constraint.
std::vector<std::string> definitionWords(std::string_view sql) {
    std::vector<std::string> words;
    std::size_t i = 0;
    // Called with `i` on the opening quote; leaves `i` just past the closing one. An unclosed
    // quote runs to the end of the text. For 'it''s' the doubled quote is stepped over as one
    // pair.
    const auto skipQuoted = [&](char close) {
        ++i;
        while (i < sql.size()) {
            if (sql[i] == close) {
                // A doubled quote stands for itself, except in brackets.
                if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                    i += 2;
                    continue;
                }
                ++i;
                return;
            }
            ++i;
        }
    };
    // Bytes from 0x80 up count as word bytes, so a UTF-8 name stays one word and is never split
    // into ASCII pieces.
    const auto isWordByte = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return std::isalnum(byte) || c == '_' || c == '$' || byte >= 0x80;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            skipQuoted(c);
        } else if (c == '[') {
            skipQuoted(']');
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // A line comment runs to its newline, or to the end when there is none.
            const auto end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            // An unclosed block comment swallows the rest of the text.
            const auto end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (isWordByte(c)) {
            const std::size_t start = i;
            while (i < sql.size() && isWordByte(sql[i])) ++i;
            std::string word(sql.substr(start, i - start));
            for (char& letter : word) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            words.push_back(std::move(word));
        } else {
            // Spaces, parentheses and operators only separate words. For `"check" REAL CHECK(x>0)`
            // the words are REAL, CHECK and X; the quoted name drops out and the 0 stays.
            ++i;
        }
    }
    return words;
}

// What the stored definition holds that the pragmas do not show; empty when nothing.
std::string definitionDifference(std::string_view sql) {
    // The first matching word decides. Any bare AS counts as a generated column, wherever it
    // stands.
    for (const auto& word : definitionWords(sql)) {
        if (word == "CHECK") return "it has a CHECK constraint";
        if (word == "CONFLICT") return "it names a conflict rule";
        if (word == "GENERATED" || word == "AS") return "it has a generated column";
        if (word == "COLLATE") return "it names a collation";
    }
    return {};
}

// Rows are (name, type, pk, hidden, notnull). xinfo also lists hidden and generated columns, so an
// extra one shows up as a count mismatch.
Result<std::string, SqlError> columnsDifference(SqlStatements& statements, const StoredTable& table,
                                                const std::vector<SqlValue>& bindings) {
    const auto columns =
        statements.run(R"(SELECT name, type, pk, hidden, "notnull" FROM pragma_table_xinfo(?1, ?2))", bindings);
    if (!columns) return Failed{columns.reason()};
    std::vector<std::string_view> names;
    for (const auto& column : table.columns) names.push_back(column.name);
    const auto& found = columns.value();
    // Count and names are compared position by position. A reordered table fails here and is
    // reported with the full expected list, such as "its columns are not date, file, seconds and
    // user".
    bool sameNames = found.size() == table.columns.size();
    for (std::size_t i = 0; sameNames && i < found.size(); ++i) {
        sameNames = found[i].size() == 5 && sameName(found[i][0], table.columns[i].name);
    }
    if (!sameNames) return "its columns are not " + namesList(names);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& column = table.columns[i];
        // 1 for a virtual table's hidden column, 2 and 3 for generated ones.
        if (integerOf(found[i][3]) != 0) return "its column " + std::string(column.name) + " is generated";
        if (asciiLower(textOf(found[i][1])) != asciiLower(column.type)) {
            return "its column " + std::string(column.name) + " is not declared " + std::string(column.type);
        }
        // "pk" is the column's place in the primary key, 0 outside it.
        const auto place = std::ranges::find(table.primaryKey, column.name);
        // For a key {"date", "file"}: date expects 1, file expects 2, and seconds and user expect
        // 0.
        const std::int64_t expected =
            place == table.primaryKey.end() ? 0 : static_cast<std::int64_t>(place - table.primaryKey.begin()) + 1;
        if (integerOf(found[i][2]) != expected) {
            // A one-column key names its column; a longer key lists every key column in order.
            return table.primaryKey.size() == 1
                       ? "its " + std::string(table.primaryKey.front()) + " is not its primary key"
                       : "its primary key is not " + namesList(table.primaryKey);
        }
    }
    // A key column takes NULL too unless it says otherwise, as SQLite's rowid tables always did.
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (integerOf(found[i][4]) == 0) {
            return "its column " + std::string(table.columns[i].name) + " is not declared NOT NULL";
        }
    }
    // An empty string means the columns match; it is not a failure.
    return std::string();
}

// Index rows are (name, unique, origin, partial); an origin of "pk" marks the index SQLite makes
// for the primary key.
Result<std::string, SqlError> indexesDifference(SqlStatements& statements, const StoredTable& table,
                                                const std::vector<SqlValue>& bindings) {
    const auto indexes =
        statements.run(R"(SELECT name, "unique", origin, partial FROM pragma_index_list(?1, ?2))", bindings);
    if (!indexes) return Failed{indexes.reason()};
    for (const auto& index : indexes.value()) {
        // A malformed row is reported as a query failure, not as a difference of the table.
        if (index.size() != 4) return Failed{SqlError{0, "SQLite listed an index without its flags"}};
        if (integerOf(index[3]) != 0) return std::string("it has a partial index");
        // The key's own index is unique; one of a UNIQUE constraint or of CREATE UNIQUE INDEX refuses.
        if (integerOf(index[1]) != 0 && textOf(index[2]) != "pk") return std::string("it has a unique index");
        // The index is looked up by its own name in the table's schema. key = 1 keeps only the
        // indexed columns, not the rowid that ends every index.
        const auto keyColumns =
            statements.run("SELECT cid, coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1", {index[0], bindings[1]});
        if (!keyColumns) return Failed{keyColumns.reason()};
        for (const auto& column : keyColumns.value()) {
            // -2 stands for an expression, -1 for the row id.
            if (column.size() != 2 || integerOf(column[0]) == -2)
                return std::string("it has an index on an expression");
            if (asciiLower(textOf(column[1])) != "binary") return std::string("it has an index with a collation");
        }
        // This runs only after the partial, unique, expression and collation checks, so those more
        // specific reasons are reported first. On the settings table only the key's index passes.
        if (!table.takesPlainIndexes && textOf(index[2]) != "pk") {
            return std::string("it has an index besides its key's");
        }
    }
    return std::string();
}

}  // namespace

// Built once on first call and kept for the program's life. The settings table takes no plain
// index beside its key's.
const StoredTable& settingsTableDefinition() {
    static const StoredTable table{"settings", {{"key", "TEXT"}, {"value", "TEXT"}}, {"key"}, false};
    return table;
}

// statsBlockedTime is keyed by date and break rather than an item column.
const std::vector<StoredTable>& helperTableDefinitions() {
    static const std::vector<StoredTable> tables{
        usageTable("statsApp", "file"),
        usageTable("statsTitle", "title"),
        usageTable("statsAppStrict", "file"),
        usageTable("statsTitleStrict", "title"),
        eventTable("file"),
        {"statsBlockedTime",
         {{"date", "REAL"}, {"break", "REAL"}, {"seconds", "REAL"}, {"user", "TEXT"}},
         {"date", "break"}},
    };
    return tables;
}

const std::vector<StoredTable>& browserTableDefinitions() {
    static const std::vector<StoredTable> tables{
        usageTable("stats", "domain"),
        usageTable("statsTitle", "title"),
        usageTable("statsStrict", "domain"),
        usageTable("statsTitleStrict", "title"),
        eventTable("domain"),
    };
    return tables;
}

Result<std::string, SqlError> tableDifference(SqlStatements& statements, const StoredTable& table,
                                              std::string_view schema) {
    // ?1 is the table name and ?2 the schema. The helpers reuse the same pair, and the index
    // lookup reuses the schema.
    const std::vector<SqlValue> bindings{std::string(table.name), std::string(schema)};
    const auto kind = statements.run(
        "SELECT type, strict, wr FROM pragma_table_list(?1) WHERE schema = ?2 AND name = ?1 COLLATE NOCASE", bindings);
    if (!kind) return Failed{kind.reason()};
    // No such table is no difference; the caller's statements report a missing table themselves.
    if (kind.value().empty()) return std::string();
    const auto& row = kind.value().front();
    if (row.size() != 3) return Failed{SqlError{0, "SQLite listed a table without its kind"}};
    const std::string type = textOf(row[0]);
    if (type == "view") return std::string("it is a view");
    if (type != "table") return std::string("it is a virtual or shadow table");
    if (integerOf(row[1]) != 0) return std::string("it is STRICT");
    if (integerOf(row[2]) != 0) return std::string("it is WITHOUT ROWID");
    auto columns = columnsDifference(statements, table, bindings);
    // A failure, or a non-empty phrase, is returned as it is; only an empty phrase moves on to the
    // next check.
    if (!columns || !columns->empty()) return columns;
    auto indexes = indexesDifference(statements, table, bindings);
    if (!indexes || !indexes->empty()) return indexes;
    // main's schema table is named bare; an attached file's is qualified by its schema name in
    // double quotes.
    const std::string master =
        schema == "main" ? std::string("sqlite_schema") : "\"" + std::string(schema) + "\".sqlite_schema";
    const auto definition = statements.run(
        "SELECT sql FROM " + master + " WHERE type = 'table' AND name = ?1 COLLATE NOCASE", {bindings[0]});
    if (!definition) return Failed{definition.reason()};
    // With no stored text, the word scan sees nothing and reports no difference.
    const auto text = definition.scalar();
    return definitionDifference(text ? textOf(*text) : std::string());
}

// Checks `tables` in order and stops at the first one that fails or differs.
SqlStatus requireOwnTables(SqlStatements& statements, const std::vector<StoredTable>& tables, std::string_view schema) {
    for (const auto& table : tables) {
        const auto difference = tableDifference(statements, table, schema);
        if (!difference) return Failed{difference.reason()};
        if (!difference->empty()) {
            return Failed{SqlError{
                0, "the table " + std::string(table.name) + " is not the one the programs make (" + *difference + ")"}};
        }
    }
    return {};
}

// Walks every schema entry, not just `tables`, so a trigger, view or foreign index is caught.
// Tables in `tables` that the file lacks pass.
Result<std::string, SqlError> fileDifference(SqlStatements& statements, const std::vector<StoredTable>& tables) {
    const auto entries = statements.run("SELECT type, name, tbl_name FROM sqlite_schema");
    if (!entries) return Failed{entries.reason()};
    const auto ownTable = [&](const SqlValue& name) -> const StoredTable* {
        const auto found =
            std::ranges::find_if(tables, [&](const StoredTable& table) { return sameName(name, table.name); });
        return found == tables.end() ? nullptr : &*found;
    };
    for (const auto& entry : entries.value()) {
        if (entry.size() != 3) return Failed{SqlError{0, "SQLite listed a schema entry without its name"}};
        const std::string type = textOf(entry[0]);
        const std::string name = textOf(entry[1]);
        // An index on one of the programs' tables is judged by that table's own tableDifference,
        // not here.
        if (type == "index" && ownTable(entry[2])) continue;
        // SQLite's internal tables, such as sqlite_sequence, are passed over.
        if (type == "table" && asciiLower(name).starts_with("sqlite_")) continue;
        const auto* table = type == "table" ? ownTable(entry[1]) : nullptr;
        if (!table) return "it holds the " + type + " " + name + ", which the programs do not make";
        // Checked against the main schema, whose sqlite_schema this walk reads.
        auto difference = tableDifference(statements, *table);
        if (!difference || !difference->empty()) return difference;
    }
    return std::string();
}

}  // namespace stillmoor::shared
