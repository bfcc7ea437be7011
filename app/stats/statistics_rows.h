#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "shared/statistics_rows.h"

// The statistics statements on the agent's connection handles.
namespace stillmoor::stats {

using stillmoor::shared::EventTable;
using stillmoor::shared::kAppUsageTable;
using stillmoor::shared::kBlockedAppTable;
using stillmoor::shared::kBlockedTimeTable;
using stillmoor::shared::kBlockedWebsiteTable;
using stillmoor::shared::kStrictAppUsageTable;
using stillmoor::shared::kStrictWebsiteUsageTable;
using stillmoor::shared::kWebsiteUsageTable;
using stillmoor::shared::UsageTable;

// A connection handle as the agent holds it: looked up afresh by every statement, absent while
// the connection is released.
using ConnectionHandle = std::atomic<std::shared_ptr<shared::Database>>;

// As the shared statements; also false while the connection is absent.
bool addUsageSeconds(const ConnectionHandle& connection, const UsageTable& table, double stamp,
                     const shared::SqlValue& item, double seconds, const std::string& user);
bool insertEvent(const ConnectionHandle& connection, const EventTable& table, double time, const std::string& item,
                 const std::string& user);

}  // namespace stillmoor::stats
