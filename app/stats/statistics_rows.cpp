#include "app/stats/statistics_rows.h"

namespace stillmoor::stats {
namespace {

// Each statement holds the connection for its whole run, so a release meanwhile cannot close it.
bool run(const ConnectionHandle& connection, std::string_view sql, const std::vector<SqlValue>& bindings) {
    auto database = connection.load();
    return database && database->run(sql, bindings).ok();
}

}  // namespace

bool addUsageSeconds(const ConnectionHandle& connection, const UsageTable& table, double stamp, const SqlValue& item,
                     double seconds, const std::string& user) {
    return run(connection, table.insertZeroRow, {stamp, item, user}) &&
           run(connection, table.addSeconds, {seconds, stamp, item, user});
}

bool insertEvent(const ConnectionHandle& connection, const EventTable& table, double time, const std::string& item,
                 const std::string& user) {
    return run(connection, table.insert, {time, item, user});
}

}  // namespace stillmoor::stats
