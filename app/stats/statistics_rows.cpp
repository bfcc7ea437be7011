#include "app/stats/statistics_rows.h"

namespace stillmoor::stats {

// Each call holds the connection for its statements, so a release meanwhile cannot close it.
bool addUsageSeconds(const ConnectionHandle& connection, const UsageTable& table, double stamp,
                     const shared::SqlValue& item, double seconds, const std::string& user) {
    auto database = connection.load();
    return database && stillmoor::shared::addUsageSeconds(*database, table, stamp, item, seconds, user);
}

bool insertEvent(const ConnectionHandle& connection, const EventTable& table, double time, const std::string& item,
                 const std::string& user) {
    auto database = connection.load();
    return database && stillmoor::shared::insertEvent(*database, table, time, item, user);
}

}  // namespace stillmoor::stats
