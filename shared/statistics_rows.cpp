#include "shared/statistics_rows.h"

namespace stillmoor::shared {

bool addUsageSeconds(Database& database, const UsageTable& table, double stamp, const SqlValue& item, double seconds,
                     const std::string& user) {
    return database.run(table.insertZeroRow, {stamp, item, user}).ok() &&
           database.run(table.addSeconds, {seconds, stamp, item, user}).ok();
}

bool insertEvent(Database& database, const EventTable& table, double time, const std::string& item,
                 const std::string& user) {
    return database.run(table.insert, {time, item, user}).ok();
}

}  // namespace stillmoor::shared
