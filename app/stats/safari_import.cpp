#include "app/stats/safari_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/user_defaults.h"
#include "shared/database_file_names.h"
#include "shared/safari_counts.h"
#include "shared/statistics_rows.h"
#include "shared/stored_tables.h"
#include "shared/text_switches.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::stats {
namespace {

using Value = platform::UserDefaults::Value;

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

shared::SqlStatus storeCounts(shared::Database::Transaction& statements,
                              const std::map<std::string, std::vector<double>>& blocked,
                              const std::map<std::string, double>& usage,
                              const std::map<std::string, double>& strictUsage, double stamp, const std::string& user) {
    if (auto own = shared::requireOwnTables(statements, shared::browserTableDefinitions()); !own) return own;
    for (const auto& [domain, times] : blocked) {
        for (double time : times) {
            auto stored = shared::insertEvent(statements, shared::kBlockedWebsiteTable, time, domain, user);
            if (!stored) return stored;
        }
    }
    for (const auto& [table, counts] :
         {std::pair{&shared::kWebsiteUsageTable, &usage}, std::pair{&shared::kStrictWebsiteUsageTable, &strictUsage}}) {
        for (const auto& [domain, seconds] : *counts) {
            auto added = shared::addUsageSeconds(statements, *table, stamp, shared::SqlValue{domain}, seconds, user);
            if (!added) return added;
        }
    }
    return {};
}

bool holdsEntries(const std::optional<Value>& value) { return value && value->is_object() && !value->empty(); }

// The three dictionaries, each left empty in the same one write. When the write fails nothing is
// taken: the counts stay where they are for the next import.
std::optional<std::vector<std::optional<Value>>> takeCounts(platform::UserDefaults& defaults) {
    std::vector<std::optional<Value>> taken(shared::kSafariCountKeys.size());
    const bool written =
        static_cast<bool>(defaults.updateKeys(shared::kSafariCountKeys, [&](std::span<std::optional<Value>> held) {
            const bool emptyAlready =
                std::all_of(held.begin(), held.end(), [](const auto& value) { return value == Value::object(); });
            if (emptyAlready) return false;
            for (std::size_t i = 0; i < held.size(); ++i) {
                taken[i] = std::exchange(held[i], Value::object());
            }
            return true;
        }));
    if (!written) return std::nullopt;
    return taken;
}

// Puts what was taken back beside what the extension handed over since, so that a later import
// stores it; what no longer fits there is dropped. Why, when nothing could be put back.
struct PutBack {
    platform::Done written;
    bool dropped = false;
};

PutBack putBack(platform::UserDefaults& defaults, const std::vector<std::optional<Value>>& taken) {
    const Value none = Value::object();
    std::array<const Value*, shared::kSafariCountKeys.size()> adding{};
    for (std::size_t i = 0; i < adding.size(); ++i) adding[i] = taken[i] ? &*taken[i] : &none;
    PutBack result;
    result.written = defaults.updateKeys(shared::kSafariCountKeys, [&](std::span<std::optional<Value>> held) {
        result.dropped = shared::addSafariCountsWithinRoom(held.first<shared::kSafariCountKeys.size()>(), adding);
        return true;
    });
    return result;
}

}  // namespace

bool safariStatisticsPending(const platform::UserDefaults& sharedDefaults) {
    const auto counts = sharedDefaults.values(shared::kSafariCountKeys);
    return std::any_of(counts.begin(), counts.end(), holdsEntries);
}

void importSafariStatistics(const StatsContext& context, SafariImportState& import) {
    // Its file or log is no longer at the path and it waits for a reader to let go of it: what
    // went into it now would be lost with them, so the counts wait where they are.
    if (context.databases.browser.awaitsReplacement()) return;
    const double stamp = shared::minuteStamp(context.clock.now());
    // After a write that failed, the counts wait for the next minute rather than go back and forth
    // through the suite every second.
    if (import.failedInMinute() == stamp) return;
    auto& defaults = context.sharedDefaults;
    const auto taken = takeCounts(defaults);
    if (!taken) return;
    const auto blocked = castBlockedEventsDictionary((*taken)[0]);
    const auto usage = castSecondsDictionary((*taken)[1]);
    const auto strictUsage = castSecondsDictionary((*taken)[2]);
    const std::string user = context.paths.loginName();

    const auto settings = context.currentSettings.copy();
    // Counts handed over while statistics are off are dropped.
    if (!settings || !shared::isExactlyTrue(settings->settings.statsEnabled)) return;
    if (blocked.empty() && usage.empty() && strictUsage.empty()) return;

    const auto browser = context.databases.browser.load();
    const auto written = !browser ? shared::SqlStatus{shared::Failed{shared::SqlError{
                                        0, std::string(shared::kBrowserDatabaseFile) + " is not open"}}}
                                  : browser->transaction([&](shared::Database::Transaction& statements) {
                                        return storeCounts(statements, blocked, usage, strictUsage, stamp, user);
                                    });
    if (written) {
        if (import.written()) context.console << kSafariStatisticsWrittenAgainLine << std::endl;
        return;
    }
    // Nothing of them landed: the transaction stores all or none.
    const bool news = import.failed(stamp);
    const auto back = putBack(defaults, *taken);
    const std::string said = "Error writing the Safari statistics: " + written.reason().message;
    if (!back.written) {
        context.console << said << ". They were lost, for they could not be put back: " << back.written.reason() << "."
                        << std::endl;
    } else if (back.dropped) {
        context.console << said << ". Those that no longer fit beside the counts handed over since were lost."
                        << std::endl;
    } else if (news) {
        context.console << said << ". They are kept for the next minute's import." << std::endl;
    }
}

std::optional<double> SafariImportState::failedInMinute() const {
    platform::MutexLock lock(mutex_);
    return failedStamp_;
}

bool SafariImportState::failed(double stamp) {
    platform::MutexLock lock(mutex_);
    return !std::exchange(failedStamp_, stamp).has_value();
}

bool SafariImportState::written() {
    platform::MutexLock lock(mutex_);
    return std::exchange(failedStamp_, std::nullopt).has_value();
}

}  // namespace stillmoor::stats
