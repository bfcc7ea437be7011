/*
 * Adds or removes a CHECK constraint by rewriting a table's CREATE text in sqlite_master, leaving
 * the stored rows as they are. The two public functions supply only the text edit.
 * changeDefinition reads and writes the definition inside one write transaction and raises the
 * schema version. RowsConnection closes its handle on every return.
 */
#include "tests/support/refused_rows.h"

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>

namespace stillmoor::testing {
namespace {

// acceptEveryRow searches for this exact text, so both edits must share it.
constexpr std::string_view kAddedCheck = ", CHECK (";

struct RowsConnection {
    sqlite3* handle = nullptr;
    ~RowsConnection() { sqlite3_close(handle); }

    bool run(const std::string& sql) {
        return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The first column of the first row, as text, with `bound` bound to ?1.
    std::optional<std::string> text(const std::string& sql, std::string_view bound = {}) {
        sqlite3_stmt* statement = nullptr;
        std::optional<std::string> found;
        // Text is bound only when the statement has a parameter. A failed prepare, no row or a
        // NULL first column all give nullopt.
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            (sqlite3_bind_parameter_count(statement) == 0 ||
             sqlite3_bind_text(statement, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT) ==
                 SQLITE_OK) &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
            found = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return found;
    }
};

// Writes the table's definition in the schema in place, as SQLite's documentation describes for a
// CHECK constraint added or removed: the rows are not looked at again. Every connection reads the
// schema anew at its next statement, as its version changed.
bool changeDefinition(const std::filesystem::path& file, std::string_view table,
                      const std::function<std::optional<std::string>(const std::string&)>& change) {
    RowsConnection connection;
    if (sqlite3_open_v2(file.c_str(), &connection.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    // Waits up to ten seconds while other programs hold the database lock.
    sqlite3_busy_timeout(connection.handle, 10000);
    // SQLite's defensive mode forbids writing sqlite_master, so it is turned off for this
    // connection.
    sqlite3_db_config(connection.handle, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    // Taking the write lock first keeps the definition and version read below from changing before
    // the update.
    if (!connection.run("BEGIN IMMEDIATE")) return false;
    const auto sql = connection.text("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", table);
    const auto version = connection.text("PRAGMA schema_version");
    const auto changed = sql ? change(*sql) : std::nullopt;
    sqlite3_stmt* update = nullptr;
    bool done =
        changed && version && connection.run("PRAGMA writable_schema = ON") &&
        sqlite3_prepare_v2(connection.handle, "UPDATE sqlite_master SET sql = ?1 WHERE type = 'table' AND name = ?2",
                           -1, &update, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(update, 1, changed->c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_bind_text(update, 2, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(update) == SQLITE_DONE;
    sqlite3_finalize(update);
    // Skipped when any earlier step failed, including a change that returned nullopt; the
    // transaction is then rolled back.
    done = done && connection.run("PRAGMA schema_version = " + std::to_string(std::stoll(*version) + 1)) &&
           connection.run("PRAGMA writable_schema = OFF") && connection.run("COMMIT");
    if (!done) (void)connection.run("ROLLBACK");
    return done;
}

}  // namespace

bool refuseRowsUnless(const std::filesystem::path& file, std::string_view table, std::string_view condition) {
    return changeDefinition(file, table, [&](const std::string& sql) -> std::optional<std::string> {
        // With condition "b <> ''", "CREATE TABLE t(a, b)" is cut before its last ')' and becomes
        // "CREATE TABLE t(a, b, CHECK (b <> ''))". One ')' closes the check and one closes the
        // column list.
        const auto end = sql.rfind(')');
        if (end == std::string::npos) return std::nullopt;
        return sql.substr(0, end) + std::string(kAddedCheck) + std::string(condition) + "))";
    });
}

bool acceptEveryRow(const std::filesystem::path& file, std::string_view table) {
    return changeDefinition(file, table, [](const std::string& sql) -> std::optional<std::string> {
        // Only the last added check is removed, so two refuseRowsUnless calls need two
        // acceptEveryRow calls. Without an added check this returns false and nothing changes.
        const auto added = sql.rfind(kAddedCheck);
        if (added == std::string::npos) return std::nullopt;
        return sql.substr(0, added) + ")";
    });
}

}  // namespace stillmoor::testing
