#pragma once

#include "app/stats/stats_context.h"

namespace stillmoor::stats {

// Moves the usage and block events gathered since the last call into "data-helper.db": block
// events one row each at their own time, seconds of use and blocked time under the minuteStamp of
// now, for the agent's login name. With statistics off (or no settings loaded) the gathered counts
// are dropped. The minute's rows are stored in one transaction: when any of them cannot be (a
// failing statement, a lock held elsewhere, the connection released) none is, and the whole batch
// goes back into the accumulators for the next call, and the console says why. No database work runs under the
// accumulators' lock. Called by the one-second tick when the minute has changed.
void writeStatsToDatabase(const StatsContext& context);

}  // namespace stillmoor::stats
