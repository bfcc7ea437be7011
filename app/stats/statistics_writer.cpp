#include "app/stats/statistics_writer.h"

#include "shared/database_file_names.h"
#include "shared/statistics_rows.h"
#include "shared/stored_tables.h"
#include "shared/text_switches.h"
#include "shared/usage_minute_stamp.h"

namespace stillmoor::stats {
namespace {

template <typename Key>
shared::SqlStatus writeUsage(shared::SqlStatements& statements, const shared::UsageTable& table,
                             const std::map<Key, double>& seconds, double stamp, const std::string& user) {
    for (const auto& [key, amount] : seconds) {
        if (auto added = addUsageSeconds(statements, table, stamp, shared::SqlValue{key}, amount, user); !added) {
            return added;
        }
    }
    return {};
}

shared::SqlStatus writeBatch(shared::SqlStatements& statements, const agent::UsageBatch& batch, double stamp,
                             const std::string& user) {
    for (const auto& [key, times] : batch.blockedApps) {
        for (double time : times) {
            if (auto stored = insertEvent(statements, shared::kBlockedAppTable, time, key, user); !stored)
                return stored;
        }
    }
    if (auto written = writeUsage(statements, shared::kBlockedTimeTable, batch.blockedTime, stamp, user); !written) {
        return written;
    }
    if (auto written = writeUsage(statements, shared::kAppUsageTable, batch.appUsage, stamp, user); !written) {
        return written;
    }
    return writeUsage(statements, shared::kStrictAppUsageTable, batch.strictAppUsage, stamp, user);
}

shared::SqlStatus failedWith(std::string message) { return shared::Failed{shared::SqlError{0, std::move(message)}}; }

// The file could not be opened: the storage has said why, once, and opens it as soon as it can.
const std::string kNotOpen = std::string(shared::kHelperDatabaseFile) + " is not open";

shared::SqlStatus writeMinutes(const storage::DatabaseHandle& handle, const agent::KeptMinutes& minutes,
                               const std::string& user) {
    const auto helper = handle.load();
    if (!helper) return failedWith(kNotOpen);
    // Its file or log is no longer at the path, and it waits for a reader to let go of it: rows
    // written through it now would be lost with them.
    if (handle.awaitsReplacement()) {
        return failedWith(std::string(shared::kHelperDatabaseFile) +
                          " was removed or replaced and is opened again soon");
    }
    return helper->transaction([&](shared::Database::Transaction& statements) {
        if (auto own = shared::requireOwnTables(statements, shared::helperTableDefinitions()); !own) return own;
        for (const auto& [stamp, batch] : minutes) {
            if (auto stored = writeBatch(statements, batch, stamp, user); !stored) return stored;
        }
        return shared::SqlStatus{};
    });
}

}  // namespace

void writeStatsToDatabase(const StatsContext& context) {
    // Minutes an earlier write could not store keep their own stamps.
    auto minutes = context.usageAccumulators.takeKept();
    if (auto batch = context.usageAccumulators.take(); !batch.empty()) {
        agent::append(minutes[shared::minuteStamp(context.clock.now())], std::move(batch));
    }
    if (minutes.empty()) return;
    const std::string user = context.paths.loginName();

    const auto settings = context.currentSettings.copy();
    // Counts gathered while statistics are off are not kept for later.
    if (!settings || !shared::isExactlyTrue(settings->settings.statsEnabled)) return;

    const shared::SqlStatus written = writeMinutes(context.databases.helper, minutes, user);
    const std::string reason = written ? std::string() : written.reason().message;
    const std::string before = context.usageAccumulators.exchangeWriteFailure(reason);
    const bool toldBefore = !before.empty() && before != kNotOpen;
    if (written) {
        if (toldBefore) context.console << "The application statistics are written again." << std::endl;
        return;
    }
    context.usageAccumulators.keep(std::move(minutes));
    if (reason == before || reason == kNotOpen) return;
    context.console << "Error writing the application statistics: " << reason
                    << ". They are kept for the next minute's write." << std::endl;
}

}  // namespace stillmoor::stats
