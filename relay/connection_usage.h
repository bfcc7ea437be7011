#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "relay/usage_source.h"
#include "shared/database.h"
#include "shared/settings.h"
#include "shared/usage_queries.h"

namespace stillmoor::relay {

// What the usage figures keep from one build to the next: the blocks' compiled lists, and the
// figures last read in full, which answer for a statistics file that cannot be read (as the
// agent's do). The service keeps it across its connections, so that a file replaced by one that
// cannot be read gives no use back.
struct UsageMemory {
    shared::UsagePatternCache patterns;
    shared::UsageFigures figures;
};

// Usage figures from the shared usage queries over the relay's own statistics connections, for
// the settings it holds (read when a build begins, or at each question outside one, so a reload is
// seen). The questions of one build share one pass over the statistics. `settings`, `clock` and
// `memory` must outlive the source.
std::unique_ptr<UsageSource> makeConnectionUsage(const std::optional<shared::Settings>& settings,
                                                 std::shared_ptr<shared::Database> helper,
                                                 std::shared_ptr<shared::Database> browser, std::string loginName,
                                                 const platform::Clock& clock, UsageMemory& memory);

}  // namespace stillmoor::relay
