#pragma once

#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/paths.h"
#include "relay/usage_source.h"
#include "shared/database.h"
#include "shared/settings.h"

namespace stillmoor::relay {

// Usage figures read from the relay's own statistics connections for the settings it holds
// (read at each call, so a reload is seen). Everything passed in must outlive the source.
std::unique_ptr<UsageSource> makeConnectionUsage(const std::optional<Settings>& settings, Database& helper,
                                                 Database& browser, const platform::Paths& paths,
                                                 const platform::Clock& clock);

}  // namespace stillmoor::relay
