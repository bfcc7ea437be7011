#include "relay/browser_stats.h"

#include <string>

#include "shared/statistics_rows.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::relay {
namespace {

// Adds each domain's seconds to its row of the minute; returns the domains that could not be added.
std::map<std::string, double> addSeconds(shared::Database& browser, const shared::UsageTable& table,
                                         std::map<std::string, double> seconds, double stamp, std::string_view user) {
    std::map<std::string, double> unwritten;
    for (auto& [domain, count] : seconds) {
        if (!addUsageSeconds(browser, table, stamp, shared::SqlValue{domain}, count, std::string(user)))
            unwritten.emplace(domain, count);
    }
    return unwritten;
}

void keep(std::map<std::string, double>& counter, const std::map<std::string, double>& unwritten) {
    for (const auto& [domain, seconds] : unwritten) counter[domain] += seconds;
}

// Unwritten visits come before those counted since: the lists stay in arrival order.
void keep(std::map<std::string, std::vector<double>>& counter,
          const std::map<std::string, std::vector<double>>& unwritten) {
    for (const auto& [domain, times] : unwritten) {
        auto& list = counter[domain];
        list.insert(list.begin(), times.begin(), times.end());
    }
}

}  // namespace

void flushBrowserStats(BrowserCounters& counters, shared::Database& browser, std::string_view user, Date now) {
    if (counters.empty()) return;
    BrowserCounters taken = std::move(counters);
    counters = {};
    const double stamp = shared::minuteStamp(now);

    std::map<std::string, std::vector<double>> unwrittenVisits;
    for (const auto& [domain, times] : taken.blocked) {
        for (double time : times) {
            if (!shared::insertEvent(browser, shared::kBlockedWebsiteTable, time, domain, std::string(user)))
                unwrittenVisits[domain].push_back(time);
        }
    }
    auto unwrittenStats = addSeconds(browser, shared::kWebsiteUsageTable, std::move(taken.stats), stamp, user);
    auto unwrittenStrict =
        addSeconds(browser, shared::kStrictWebsiteUsageTable, std::move(taken.statsStrict), stamp, user);

    keep(counters.blocked, unwrittenVisits);
    keep(counters.stats, unwrittenStats);
    keep(counters.statsStrict, unwrittenStrict);
}

}  // namespace stillmoor::relay
