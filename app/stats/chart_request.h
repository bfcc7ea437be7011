#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "shared/database.h"
#include "shared/settings.h"

namespace stillmoor::stats {

// What the charts read. Null members are absent: no settings loaded (light theme, no block
// filters), no defaults (light theme under "system"), no workspace (application series are labelled
// with their key), no connection (its series hold zeros).
struct ChartContext {
    const shared::Settings* settings = nullptr;  // one copy of the current document for the request
    const platform::UserDefaults* standardDefaults = nullptr;
    const platform::Workspace* workspace = nullptr;
    std::shared_ptr<shared::Database> helper;   // "data-helper.db"
    std::shared_ptr<shared::Database> browser;  // "data-browser.db"
};

// A chart holds at most this many days; a longer range is cut after them.
inline constexpr std::size_t kMaxChartDays = 3700;

// The chart `chart` over [startDate, endDate) (decimal seconds since 1970) as a compact JSON list
// of series, one point per local day. "[]" for a chart name it does not know; "{}" when a date does
// not read as a finite number or the list cannot be encoded. `chartOptions` is "all", a block name
// or a search text; `users` is "all" or one account's short name. Every text reaches SQL as a bound
// value.
std::string buildStatisticsChart(const ChartContext& context, std::string_view chart, std::string_view chartOptions,
                                 std::string_view users, std::string_view startDate, std::string_view endDate);

}  // namespace stillmoor::stats
