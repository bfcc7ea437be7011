/*
 * Records a block event for a lower-cased name in the usage accumulators at the current second.
 */
#include "app/stats/block_events.h"

#include <cmath>

#include "shared/lower_case.h"
#include "shared/text_switches.h"

namespace stillmoor::stats {

void recordBlockedApp(const StatsContext& context, std::string_view name) {
    auto key = shared::lowerCased(name);
    auto settings = context.currentSettings.copy();
    // Nothing is recorded without a settings copy or unless statistics are exactly "true".
    if (!settings || !shared::isExactlyTrue(settings->settings.statsEnabled)) return;
    // Whole seconds, halves away from zero.
    double time = std::round(context.clock.now().secondsSince1970());
    context.usageAccumulators.appendBlockedApp(key, time);
}

}  // namespace stillmoor::stats
