#pragma once

#include "app/stats/stats_context.h"

namespace stillmoor::platform {
class UserDefaults;
}

// The Safari extension's counts, handed over in the app-group shared defaults, moved into
// "data-browser.db".
namespace stillmoor::stats {

// Whether any of the three count keys (shared/shared_defaults_keys.h) holds a non-empty dictionary.
bool safariStatisticsPending(const platform::UserDefaults& sharedDefaults);

// Takes the three dictionaries, each swapped for an empty one in a single write so that counts
// the extension hands over meanwhile stay for the next import, and, while statistics are on,
// stores them for the agent's login name: each blocked visit one "statsBlocked" row at its own
// time, the seconds added to "stats" and "statsStrict" under the minuteStamp of now. Entries of
// another shape than the extension writes are passed over. The rows are stored in one transaction;
// when it fails the hand-over is lost, and the console says so. While the file's connection awaits
// its replacement (storage::DatabaseHandle) nothing is taken.
void importSafariStatistics(const StatsContext& context);

}  // namespace stillmoor::stats
