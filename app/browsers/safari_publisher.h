#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/engine_outputs.h"
#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"
#include "app/stats/safari_import.h"
#include "app/stats/stats_context.h"
#include "platform/mutex.h"
#include "platform/safari_services.h"
#include "platform/user_defaults.h"

// What the agent tells the Safari extension through the app-group shared defaults, and what it asks
// Safari about the extension.
namespace stillmoor::browsers {

// What the publication keeps from one second to the next. Whether the last publication could be
// written: the console tells of the first failure of a series and of the first publication written
// after it, not of every second between. What the blocks' text is made from, and a count of its
// changes that names the text, so that a change is noticed without making the text. What the suite
// held once the last publication was done, so that while neither it nor what is published changes,
// nothing is compared with the suite's. The text itself is not kept: the suite holds it, tens of MiB
// for a block of a million websites, and it is made again only when the suite is to hold another.
struct SafariPublication {
    std::atomic<bool> failing{false};
    stats::SafariImportState import;

    platform::Mutex mutex;  // held by a publication
    std::shared_ptr<const agent::EngineOutputs> listedFrom GUARDED_BY(mutex);
    bool listedWithSettings GUARDED_BY(mutex) = false;
    std::uint64_t blockListChanges GUARDED_BY(mutex) = 0;

    platform::UserDefaults::HeldMark held GUARDED_BY(mutex) = 0;
    std::vector<std::string> heldFlags GUARDED_BY(mutex);
    std::uint64_t heldBlockList GUARDED_BY(mutex) = 0;  // the change whose text the suite holds
};

// The console line of the first publication written after one that failed.
inline constexpr std::string_view kSafariPublishedAgainLine =
    "The blocks are published for the Safari extension again.";

// Every second: first moves the counts the extension left into the statistics, then stores the
// pause and statistics flags and the blocking blocks' records ("blockListInfo"), all in one write
// and only when one of them differs from what the suite holds: a suite as it should be is neither
// read nor written. Without settings, every flag is "false" and the records "{}". The statistics
// context gives the shared defaults, the settings and the console, which hears why a publication
// could not be written.
void publishSharedDefaults(const stats::StatsContext& context, const agent::PublishedOutputs& outputs,
                           SafariPublication& publication);

// Asks Safari whether the extension is switched on, only for Safari 16 and earlier and only while
// Safari is the front-most application; the answer arrives later, on a thread of Safari's choosing.
void checkSafariExtensionState(const BrowserEnvironment& environment, platform::SafariServices& safari,
                               BrowserState& state);

}  // namespace stillmoor::browsers
