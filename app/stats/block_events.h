#pragma once

#include <string_view>

#include "app/stats/stats_context.h"

namespace stillmoor::stats {

// Counts one block event for `name` (lower-cased) at the current whole second, while statistics
// are on.
void recordBlockedApp(const StatsContext& context, std::string_view name);

}  // namespace stillmoor::stats
