#include "app/stats/safari_import.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/user_defaults.h"
#include "shared/database_file_names.h"
#include "shared/shared_defaults_keys.h"
#include "shared/statistics_rows.h"
#include "shared/stored_tables.h"
#include "shared/text_switches.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::stats {
namespace {

using Value = platform::UserDefaults::Value;
using shared::shared_defaults::kSafariBlockedKey;
using shared::shared_defaults::kSafariStatsKey;
using shared::shared_defaults::kSafariStatsStrictKey;

std::optional<double> finiteNumber(const Value& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// Text to list of numbers; a value that is not a list is passed over, and so is an element that
// is not a number.
std::map<std::string, std::vector<double>> castBlockedEventsDictionary(const std::optional<Value>& dictionary) {
    std::map<std::string, std::vector<double>> events;
    if (!dictionary || !dictionary->is_object()) return events;
    for (const auto& [key, list] : dictionary->items()) {
        if (!list.is_array()) continue;
        auto& times = events[key];
        for (const auto& element : list) {
            if (auto time = finiteNumber(element)) times.push_back(*time);
        }
    }
    return events;
}

// Text to number; a value that is not a number is passed over.
std::map<std::string, double> castSecondsDictionary(const std::optional<Value>& dictionary) {
    std::map<std::string, double> seconds;
    if (!dictionary || !dictionary->is_object()) return seconds;
    for (const auto& [key, value] : dictionary->items()) {
        if (auto number = finiteNumber(value)) seconds[key] = *number;
    }
    return seconds;
}

bool holdsEntries(const std::optional<Value>& value) { return value && value->is_object() && !value->empty(); }

// The key's value, left empty in the same write. When the write fails nothing is taken: the
// counts stay where they are for the next import.
std::optional<Value> take(platform::UserDefaults& defaults, std::string_view key) {
    auto exchanged = defaults.exchange(key, Value::object());
    if (!exchanged.written) return std::nullopt;
    return std::move(exchanged.previous);
}

}  // namespace

bool safariStatisticsPending(const platform::UserDefaults& sharedDefaults) {
    return holdsEntries(sharedDefaults.value(kSafariBlockedKey)) ||
           holdsEntries(sharedDefaults.value(kSafariStatsKey)) ||
           holdsEntries(sharedDefaults.value(kSafariStatsStrictKey));
}

void importSafariStatistics(const StatsContext& context) {
    // Its file or log is no longer at the path and it waits for a reader to let go of it: what
    // went into it now would be lost with them, so the counts wait where they are.
    if (context.databases.browser.awaitsReplacement()) return;
    auto& defaults = context.sharedDefaults;
    const auto blocked = castBlockedEventsDictionary(take(defaults, kSafariBlockedKey));
    const auto usage = castSecondsDictionary(take(defaults, kSafariStatsKey));
    const auto strictUsage = castSecondsDictionary(take(defaults, kSafariStatsStrictKey));
    const std::string user = context.paths.loginName();
    const double stamp = shared::minuteStamp(context.clock.now());

    const auto settings = context.currentSettings.copy();
    // Counts handed over while statistics are off are dropped.
    if (!settings || !shared::isExactlyTrue(settings->settings.statsEnabled)) return;

    const bool any = !blocked.empty() || !usage.empty() || !strictUsage.empty();
    const auto browser = context.databases.browser.load();
    if (!browser) {
        if (any) {
            context.console << "Error writing the Safari statistics: " << shared::kBrowserDatabaseFile
                            << " is not open. They were lost." << std::endl;
        }
        return;
    }
    // Lost on failure, all of it: the extension replaces the keys whole, so nothing put back there
    // would survive its next hand-over.
    const auto written = browser->transaction([&](shared::Database::Transaction& statements) -> shared::SqlStatus {
        if (auto own = shared::requireOwnTables(statements, shared::browserTableDefinitions()); !own) return own;
        for (const auto& [domain, times] : blocked) {
            for (double time : times) {
                auto stored = shared::insertEvent(statements, shared::kBlockedWebsiteTable, time, domain, user);
                if (!stored) return stored;
            }
        }
        for (const auto& [table, counts] : {std::pair{&shared::kWebsiteUsageTable, &usage},
                                            std::pair{&shared::kStrictWebsiteUsageTable, &strictUsage}}) {
            for (const auto& [domain, seconds] : *counts) {
                auto added =
                    shared::addUsageSeconds(statements, *table, stamp, shared::SqlValue{domain}, seconds, user);
                if (!added) return added;
            }
        }
        return {};
    });
    if (!written) {
        context.console << "Error writing the Safari statistics: " << written.reason().message << ". They were lost."
                        << std::endl;
    }
}

}  // namespace stillmoor::stats
