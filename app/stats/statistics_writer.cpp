#include "app/stats/statistics_writer.h"

#include "app/stats/statistics_rows.h"
#include "shared/text_switches.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::stats {
namespace {

template <typename Key>
void writeUsage(const ConnectionHandle& connection, const UsageTable& table, const std::map<Key, double>& seconds,
                double stamp, const std::string& user, std::map<Key, double>& unwritten) {
    for (const auto& [key, amount] : seconds) {
        if (!addUsageSeconds(connection, table, stamp, shared::SqlValue{key}, amount, user)) unwritten[key] += amount;
    }
}

}  // namespace

void writeStatsToDatabase(const StatsContext& context) {
    auto batch = context.usageAccumulators.take();
    if (batch.empty()) return;
    const std::string user = context.paths.loginName();
    const double stamp = shared::minuteStamp(context.clock.now());

    const auto settings = context.currentSettings.copy();
    // Counts gathered while statistics are off are not kept for later.
    if (!settings || !shared::isExactlyTrue(settings->settings.statsEnabled)) return;

    const auto& helper = context.databases.helper;
    agent::UsageBatch unwritten;
    for (const auto& [key, times] : batch.blockedApps) {
        for (double time : times) {
            if (!insertEvent(helper, kBlockedAppTable, time, key, user)) unwritten.blockedApps[key].push_back(time);
        }
    }
    writeUsage(helper, kBlockedTimeTable, batch.blockedTime, stamp, user, unwritten.blockedTime);
    writeUsage(helper, kAppUsageTable, batch.appUsage, stamp, user, unwritten.appUsage);
    writeUsage(helper, kStrictAppUsageTable, batch.strictAppUsage, stamp, user, unwritten.strictAppUsage);
    context.usageAccumulators.putBack(std::move(unwritten));
}

}  // namespace stillmoor::stats
