/*
 * Writes counted items through the fixed statement texts of a UsageTable or EventTable, binding
 * every value. addUsageSeconds makes sure a zero row exists and then adds to it, so a minute's
 * first sample and later ones take the same path.
 */
#include "shared/statistics_rows.h"

namespace stillmoor::shared {

SqlStatus addUsageSeconds(SqlStatements& statements, const UsageTable& table, double stamp, const SqlValue& item,
                          double seconds, const std::string& user) {
    // An insert kept out by an existing row is no failure; a real failure stops before the
    // addition runs.
    if (auto zero = statements.run(table.insertZeroRow, {stamp, item, user}); !zero) return zero.status();
    return statements.run(table.addSeconds, {seconds, stamp, item, user}).status();
}

SqlStatus insertEvent(SqlStatements& statements, const EventTable& table, double time, const std::string& item,
                      const std::string& user) {
    return statements.run(table.insert, {time, item, user}).status();
}

}  // namespace stillmoor::shared
