#pragma once

#include <string>
#include <string_view>

#include "shared/database.h"

// The statements that store counted items in the statistics tables, shared by every writer (the
// agent's per-minute write and Safari import, the browser relays). The texts are fixed; every
// value is bound. Each names its conflict rule, which SQLite puts over any a table made again by
// another account names: a row kept out is no failure, and an addition that would replace another
// row fails.
namespace stillmoor::shared {

// A table of seconds per minute and item: the zero row for (date, item, user), then the addition.
struct UsageTable {
    std::string_view insertZeroRow;  // date, item, user
    std::string_view addSeconds;     // seconds, date, item, user
};

// A table of events, one row per (time, item).
struct EventTable {
    std::string_view insert;  // date, item, user
};

// "data-helper.db"
inline constexpr UsageTable kAppUsageTable{
    "INSERT OR IGNORE INTO statsApp (date, file, seconds, user) VALUES (?, ?, 0.0, ?)",
    "UPDATE OR ABORT statsApp SET seconds = seconds + ? WHERE date = ? AND file = ? AND user = ?"};
inline constexpr UsageTable kStrictAppUsageTable{
    "INSERT OR IGNORE INTO statsAppStrict (date, file, seconds, user) VALUES (?, ?, 0.0, ?)",
    "UPDATE OR ABORT statsAppStrict SET seconds = seconds + ? WHERE date = ? AND file = ? AND user = ?"};
inline constexpr UsageTable kBlockedTimeTable{
    R"(INSERT OR IGNORE INTO statsBlockedTime (date, "break", seconds, user) VALUES (?, ?, 0.0, ?))",
    R"(UPDATE OR ABORT statsBlockedTime SET seconds = seconds + ? WHERE date = ? AND "break" = ? AND user = ?)"};
inline constexpr EventTable kBlockedAppTable{"INSERT OR IGNORE INTO statsBlocked (date, file, user) VALUES (?, ?, ?)"};

// "data-browser.db"
inline constexpr UsageTable kWebsiteUsageTable{
    "INSERT OR IGNORE INTO stats (date, domain, seconds, user) VALUES (?, ?, 0.0, ?)",
    "UPDATE OR ABORT stats SET seconds = seconds + ? WHERE date = ? AND domain = ? AND user = ?"};
inline constexpr UsageTable kStrictWebsiteUsageTable{
    "INSERT OR IGNORE INTO statsStrict (date, domain, seconds, user) VALUES (?, ?, 0.0, ?)",
    "UPDATE OR ABORT statsStrict SET seconds = seconds + ? WHERE date = ? AND domain = ? AND user = ?"};
inline constexpr EventTable kBlockedWebsiteTable{
    "INSERT OR IGNORE INTO statsBlocked (date, domain, user) VALUES (?, ?, ?)"};

// Adds `seconds` to the row of `item` at `stamp` for `user`, creating it at 0 first. A row of the
// same stamp and item under another user keeps the new one out, and the seconds then go nowhere.
// Run in a transaction: the zero row and the addition are stored together or not at all.
SqlStatus addUsageSeconds(SqlStatements& statements, const UsageTable& table, double stamp, const SqlValue& item,
                          double seconds, const std::string& user);

// Stores one event; an existing row of the same time and item counts as stored.
SqlStatus insertEvent(SqlStatements& statements, const EventTable& table, double time, const std::string& item,
                      const std::string& user);

}  // namespace stillmoor::shared
