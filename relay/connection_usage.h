#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "relay/usage_source.h"
#include "shared/database.h"
#include "shared/settings.h"

namespace stillmoor::relay {

// Usage figures from the shared usage queries over the relay's own statistics connections, for
// the settings it holds (read when a build begins, or at each question outside one, so a reload is
// seen). The questions of one build share one pass over the statistics; the blocks' compiled lists
// are kept from build to build. `settings` and `clock` must outlive the source.
std::unique_ptr<UsageSource> makeConnectionUsage(const std::optional<shared::Settings>& settings,
                                                 std::shared_ptr<shared::Database> helper,
                                                 std::shared_ptr<shared::Database> browser, std::string loginName,
                                                 const platform::Clock& clock);

}  // namespace stillmoor::relay
