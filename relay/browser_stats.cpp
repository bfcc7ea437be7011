/*
 * Moves the browsing counted in memory into the browser statistics database, one minute at a time.
 * `append` merges one set of counters into another and adjusts their byte reckoning as new domains
 * and visit times arrive. `flushBrowserStats` gathers the kept minutes and files the current
 * counters under the current minute stamp. It writes everything through `writeCounters` and
 * `addSeconds` inside one transaction, and on any failure hands the whole gathered set back to
 * `kept`.
 */
#include "relay/browser_stats.h"

#include <string>
#include <utility>

#include "shared/statistics_rows.h"
#include "shared/stored_tables.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::relay {
namespace {

shared::SqlStatus addSeconds(shared::SqlStatements& statements, const shared::UsageTable& table,
                             const std::map<std::string, double>& seconds, double stamp, const std::string& user) {
    for (const auto& [domain, count] : seconds) {
        // The first failing domain ends the loop, and its status goes back up to the transaction.
        if (auto added = addUsageSeconds(statements, table, stamp, shared::SqlValue{domain}, count, user); !added) {
            return added;
        }
    }
    // An empty map also ends here, with the default status that means success.
    return {};
}

// Each blocked visit is stored under its own visit time, while the seconds go under the minute
// `stamp`.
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
    // Blocked visits go first, then plain usage, then strict usage. The first failure is returned
    // and the steps after it are skipped.
    if (auto added = addSeconds(statements, shared::kWebsiteUsageTable, counters.stats, stamp, user); !added) {
        return added;
    }
    return addSeconds(statements, shared::kStrictWebsiteUsageTable, counters.statsStrict, stamp, user);
}

}  // namespace

// `counters.bytes` is rebuilt from the entries added rather than taken from `later.bytes`. For
// example, merging stats {x:2, y:2} into {x:2} makes x 4 with no bytes added, and adds
// domainCountBytes("y") for y.
void append(BrowserCounters& counters, BrowserCounters later) {
    // A domain in both takes its room once.
    auto entry = [&](auto& counts, const std::string& domain) -> auto& {
        auto [at, added] = counts.try_emplace(domain);
        if (added) counters.bytes += shared::domainCountBytes(domain);
        return at->second;
    };
    for (auto& [domain, times] : later.blocked) {
        auto& current = entry(counters.blocked, domain);
        current.insert(current.end(), times.begin(), times.end());
        // Every appended visit time is charged, even when its domain was already there.
        counters.bytes += times.size() * shared::kBlockedVisitBytes;
    }
    for (const auto& [domain, seconds] : later.stats) entry(counters.stats, domain) += seconds;
    for (const auto& [domain, seconds] : later.statsStrict) entry(counters.statsStrict, domain) += seconds;
}

// Sums each kept minute's own reckoning, so no minutes gives 0.
std::size_t keptBytes(const KeptBrowserMinutes& kept) {
    std::size_t bytes = 0;
    for (const auto& [stamp, minute] : kept) bytes += minute.bytes;
    return bytes;
}

void flushBrowserStats(BrowserCounters& counters, KeptBrowserMinutes& kept, shared::Database* browser,
                       std::string_view user, Date now) {
    auto minutes = std::exchange(kept, {});
    // If the current minute was already kept, the counters merge into that entry instead of
    // replacing it.
    if (!counters.empty()) append(minutes[shared::minuteStamp(now)], std::exchange(counters, {}));
    if (minutes.empty()) return;
    const std::string account(user);
    // With no database, no transaction runs and `written` is false, so the counts are kept for a
    // later write.
    const bool written = browser && browser->transaction([&](shared::Database::Transaction& statements) {
        // Nothing goes into a table another account made otherwise: the counts wait, as for a file
        // that cannot be read.
        if (auto own = shared::requireOwnTables(statements, shared::browserTableDefinitions()); !own) return own;
        for (const auto& [stamp, minute] : minutes) {
            if (auto stored = writeCounters(statements, minute, stamp, account); !stored) return stored;
        }
        return shared::SqlStatus{};
    });
    // The gathered minutes, including the counters just added, go back through
    // shared::keepMinutes.
    if (!written) shared::keepMinutes(kept, std::move(minutes));
}

}  // namespace stillmoor::relay
