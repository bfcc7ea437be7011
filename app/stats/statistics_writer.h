#pragma once

#include "app/stats/stats_context.h"

namespace stillmoor::stats {

// Moves the usage and block events gathered since the last call into "data-helper.db": block
// events one row each at their own time, seconds of use and blocked time under the minuteStamp of
// now, for the agent's login name. With statistics off (or no settings loaded) the gathered counts
// are dropped. The rows are stored in one transaction: when any of them cannot be (a failing
// statement, a lock held elsewhere, the connection released or awaiting its replacement) none is,
// the batch is kept under the stamp of this write for the next call (with the minutes kept before,
// each under its own), and the console says why. No database work runs under the accumulators'
// lock. Called by the one-second tick when the minute has changed.
void writeStatsToDatabase(const StatsContext& context);

}  // namespace stillmoor::stats
