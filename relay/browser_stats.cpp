#include "relay/browser_stats.h"

#include <string>

#include "shared/usage_minute_stamp.h"

namespace stillmoor::relay {
namespace {

// Adds each domain's seconds to its row of the minute; returns the domains that could not be added.
std::map<std::string, double> addSeconds(Database& browser, std::string_view table,
                                         std::map<std::string, double> seconds, double stamp, std::string_view user) {
    const std::string insert =
        "INSERT OR IGNORE INTO " + std::string(table) + " (date, domain, seconds, user) VALUES (?1, ?2, 0.0, ?3)";
    const std::string update =
        "UPDATE " + std::string(table) + " SET seconds = seconds + ?1 WHERE date = ?2 AND domain = ?3 AND user = ?4";
    std::map<std::string, double> unwritten;
    for (auto& [domain, count] : seconds) {
        const bool written =
            browser.run(insert, {stamp, domain, std::string(user)}).ok() &&
            browser.run(update, {count, stamp, domain, std::string(user)}).ok();
        if (!written) unwritten.emplace(domain, count);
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

void flushBrowserStats(BrowserCounters& counters, Database& browser, std::string_view user, Date now) {
    if (counters.empty()) return;
    BrowserCounters taken = std::move(counters);
    counters = {};
    const double stamp = minuteStamp(now);

    std::map<std::string, std::vector<double>> unwrittenVisits;
    for (const auto& [domain, times] : taken.blocked) {
        for (double time : times) {
            auto result = browser.run("INSERT OR IGNORE INTO statsBlocked (date, domain, user) VALUES (?1, ?2, ?3)",
                                      {time, domain, std::string(user)});
            if (!result.ok()) unwrittenVisits[domain].push_back(time);
        }
    }
    auto unwrittenStats = addSeconds(browser, "stats", std::move(taken.stats), stamp, user);
    auto unwrittenStrict = addSeconds(browser, "statsStrict", std::move(taken.statsStrict), stamp, user);

    keep(counters.blocked, unwrittenVisits);
    keep(counters.stats, unwrittenStats);
    keep(counters.statsStrict, unwrittenStrict);
}

}  // namespace stillmoor::relay
