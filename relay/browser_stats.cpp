#include "relay/browser_stats.h"

#include <string>

#include "shared/statistics_rows.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::relay {
namespace {

shared::SqlStatus addSeconds(shared::SqlStatements& statements, const shared::UsageTable& table,
                             const std::map<std::string, double>& seconds, double stamp, const std::string& user) {
    for (const auto& [domain, count] : seconds) {
        if (auto added = addUsageSeconds(statements, table, stamp, shared::SqlValue{domain}, count, user); !added) {
            return added;
        }
    }
    return {};
}

shared::SqlStatus writeCounters(shared::SqlStatements& statements, const BrowserCounters& counters, double stamp,
                                const std::string& user) {
    for (const auto& [domain, times] : counters.blocked) {
        for (double time : times) {
            if (auto stored = shared::insertEvent(statements, shared::kBlockedWebsiteTable, time, domain, user);
                !stored) {
                return stored;
            }
        }
    }
    if (auto added = addSeconds(statements, shared::kWebsiteUsageTable, counters.stats, stamp, user); !added) {
        return added;
    }
    return addSeconds(statements, shared::kStrictWebsiteUsageTable, counters.statsStrict, stamp, user);
}

}  // namespace

void flushBrowserStats(BrowserCounters& counters, shared::Database& browser, std::string_view user, Date now) {
    if (counters.empty()) return;
    const double stamp = shared::minuteStamp(now);
    const std::string account(user);
    const auto written = browser.transaction(
        [&](shared::Database::Transaction& statements) { return writeCounters(statements, counters, stamp, account); });
    if (written) counters = {};
}

}  // namespace stillmoor::relay
