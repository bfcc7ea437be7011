#pragma once

#include <optional>

#include "app/agent/engine_outputs.h"
#include "app/stats/stats_context.h"

// What the user does, sampled on the five-second tick into the usage accumulators.
namespace stillmoor::stats {

// Seconds one sample stands for.
inline constexpr double kSampleSeconds = 5.0;
// Input idle time from which the user no longer counts as present.
inline constexpr double kIdleThresholdSeconds = 180.0;

// The categories of blocked time (the `break` column of "statsBlockedTime").
inline constexpr double kBlockedWithoutBreaks = 0.0;
inline constexpr double kBlockedWithBreaks = 1.0;
inline constexpr double kNotBlocked = 3.0;

// The category of a sample under the engine's last outputs.
double blockedTimeCategory(const agent::EngineOutputs& outputs);

// The input idle time in seconds; absent when the system does not tell.
std::optional<double> systemIdleSeconds(const platform::Session& session);

// First step of the five-second tick: the user counts as active below 180 seconds of input
// idleness and inactive from 180 on; without an idle reading the flag keeps its value.
void sampleIdleTime(const SamplingContext& context);

// Last step of the five-second tick, while statistics are on and the screen is unlocked: five
// seconds to the front-most application and to the blocked-time category when the user counts as
// present (active, strict statistics on, or the agent off the active space), then, for every other
// running application, five seconds of strict use per strict-statistics entry that names it. An
// application is counted by its lower-cased bundle identifier, or without one by the path of its
// executable as the system names it (below the root), lower-cased. A "file:" entry names the
// executables whose last path component it equals ignoring case, a "folder:" entry those below it.
void trackFrontmostAppUsage(const SamplingContext& context);

}  // namespace stillmoor::stats
