#include "shared/settings_row.h"

#include <span>
#include <string>
#include <vector>

#include "shared/stored_settings_value.h"

namespace stillmoor::shared {
namespace {

// Why the row cannot be read without running something stored with the table; empty when it can,
// and when there is no such table, which the read says itself.
Result<std::string, SqlError> unreadableTable(SqlStatements& statements) {
    const auto kind = statements.run("SELECT type FROM pragma_table_list('settings') WHERE schema = 'main'");
    if (!kind) return Failed{kind.reason()};
    const auto type = kind.scalar();
    // No row means there is no table "settings" in main; the empty reason lets the select itself
    // report the missing table.
    if (!type) return std::string();
    if (*type == SqlValue(std::string("view"))) return std::string("it is a view");
    if (*type != SqlValue(std::string("table"))) return std::string("it is a virtual or shadow table");
    // A nonzero hidden marks a generated column; lower() is used because SQLite matches column
    // names regardless of case.
    const auto generated = statements.run(
        "SELECT count(*) FROM pragma_table_xinfo('settings', 'main') WHERE hidden <> 0 AND lower(name) IN ('key', "
        "'value')");
    if (!generated) return Failed{generated.reason()};
    if (generated.scalar() != SqlValue(std::int64_t{0})) return std::string("its key or value is generated");
    return std::string();
}

// Two rows are enough to find a duplicated key without reading every copy of it.
constexpr std::string_view kSelectRow = R"(SELECT "value" FROM "settings" WHERE "key" = ?1 LIMIT 2)";
// Yields 0, 1 or 2, so 2 stands for "two or more".
constexpr std::string_view kCountRows = R"(SELECT count(*) FROM (SELECT 1 FROM "settings" WHERE "key" = ?1 LIMIT 2))";

// Why the row cannot be read without running something stored: that, as the read's failure.
SqlStatus readableTable(SqlStatements& statements) {
    const auto unreadable = unreadableTable(statements);
    if (!unreadable) return Failed{unreadable.reason()};
    if (!unreadable->empty()) {
        return Failed{SqlError{
            0, "reading the table settings would run what another program stored with it (" + *unreadable + ")"}};
    }
    return {};
}

constexpr std::string_view kMoreThanOneRow = "the table settings holds more than one row \"settings\"";

}  // namespace

Result<bool, SqlError> settingsRowHolds(Database::Transaction& statements, std::string_view value) {
    if (auto readable = readableTable(statements); !readable) return Failed{readable.reason()};
    const std::vector<SqlValue> key{std::string(kSettingsRowKey)};
    int rows = 0;
    bool holds = false;
    auto read = statements.forEachRow(kSelectRow, std::span(&key, 1), [&](std::size_t, const SqlColumns& row) {
        ++rows;
        // Each row overwrites holds, but more than one row fails below, so only a sole row
        // decides; a value that is not text never matches.
        holds = row.isText(0) && row.text(0) == value;
    });
    if (!read) return Failed{read.reason()};
    if (rows > 1) return Failed{SqlError{0, std::string(kMoreThanOneRow)}};
    return holds;
}

SqlResult selectSettingsRow(SqlStatements& statements) {
    if (auto readable = readableTable(statements); !readable) return Failed{readable.reason()};
    auto rows = statements.run(kSelectRow, {std::string(kSettingsRowKey)});
    // Only a successful run is checked for size; a failed one is returned with its own reason.
    if (rows.ok() && rows.value().size() > 1) return Failed{SqlError{0, std::string(kMoreThanOneRow)}};
    return rows;
}

SqlResult selectSettingsRow(Database& database) {
    SqlResult read = SqlRows{};
    const auto done = database.readTransaction([&](Database::Transaction& statements) {
        read = selectSettingsRow(static_cast<SqlStatements&>(statements));
        return read.status();
    });
    // A select that succeeded inside a transaction that then failed still fails, with the
    // transaction's reason; otherwise read already carries the first failure.
    if (!done && read.ok()) return Failed{done.reason()};
    return read;
}

SqlStatus visitSettingsRow(Database& database, const std::function<void(const SqlColumns* row)>& visit) {
    return database.readTransaction([&](Database::Transaction& statements) -> SqlStatus {
        if (auto readable = readableTable(statements); !readable) return readable;
        const std::vector<SqlValue> key{std::string(kSettingsRowKey)};
        // Counted first, without reading a value, so that `visit` never takes what is then dropped.
        const auto counted = statements.run(kCountRows, key);
        if (!counted) return counted.status();
        // With two matching rows the read fails here, before visit sees any row.
        if (counted.scalar() == SqlValue(std::int64_t{2})) return Failed{SqlError{0, std::string(kMoreThanOneRow)}};
        int rows = 0;
        auto read = statements.forEachRow(kSelectRow, std::span(&key, 1), [&](std::size_t, const SqlColumns& row) {
            if (++rows == 1) visit(&row);
        });
        if (!read) return read;
        if (rows > 1) return Failed{SqlError{0, std::string(kMoreThanOneRow)}};
        // No row gives visit null, so a successful read calls visit exactly once.
        if (rows == 0) visit(nullptr);
        return {};
    });
}

Result<Settings> decodeSettingsRowValue(std::string_view value) {
    // A plain value is decoded where it lies; only the scrambled form is copied, into the JSON it
    // decodes to.
    if (!inScrambledForm(value)) return decodeSettings(value);
    const auto json = readStoredSettingsValue(value);
    if (!json) return failed("not a stored settings value");
    return decodeSettings(*json);
}

}  // namespace stillmoor::shared
