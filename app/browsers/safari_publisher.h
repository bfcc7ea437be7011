#pragma once

#include <atomic>
#include <string_view>

#include "app/agent/engine_outputs.h"
#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"
#include "app/stats/stats_context.h"
#include "platform/safari_services.h"

// What the agent tells the Safari extension through the app-group shared defaults, and what it asks
// Safari about the extension.
namespace stillmoor::browsers {

// Whether the last publication could be written: the console tells of the first failure of a
// series and of the first publication written after it, not of every second between.
struct SafariPublication {
    std::atomic<bool> failing{false};
};

// The console line of the first publication written after one that failed.
inline constexpr std::string_view kSafariPublishedAgainLine =
    "The blocks are published for the Safari extension again.";

// Every second: first moves the counts the extension left into the statistics, then writes the
// pause and statistics flags and the blocking blocks' records ("blockListInfo"). Without settings,
// every flag is "false" and the records "{}". The statistics context gives the shared defaults, the
// settings and the console, which hears why a publication could not be written.
void publishSharedDefaults(const stats::StatsContext& context, const agent::PublishedOutputs& outputs,
                           SafariPublication& publication);

// Asks Safari whether the extension is switched on, only for Safari 16 and earlier and only while
// Safari is the front-most application; the answer arrives later, on a thread of Safari's choosing.
void checkSafariExtensionState(const BrowserEnvironment& environment, platform::SafariServices& safari,
                               BrowserState& state);

}  // namespace stillmoor::browsers
