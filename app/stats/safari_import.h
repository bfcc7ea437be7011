#pragma once

#include <optional>
#include <string_view>

#include "app/stats/stats_context.h"
#include "platform/mutex.h"

namespace stillmoor::platform {
class UserDefaults;
}

// The Safari extension's counts, handed over in the app-group shared defaults, moved into
// "data-browser.db".
namespace stillmoor::stats {

// Whether any of the three count keys (shared/safari_counts.h) holds a non-empty dictionary.
bool safariStatisticsPending(const platform::UserDefaults& sharedDefaults);

// The console line of the first import written after one that failed.
inline constexpr std::string_view kSafariStatisticsWrittenAgainLine = "The Safari statistics are written again.";

// What the import keeps from one second to the next: the minute of the last write into the
// statistics that failed, until one lands.
class SafariImportState {
public:
    // The minute stamp (shared::minuteStamp) of the last write that failed; absent once one landed.
    std::optional<double> failedInMinute() const;
    // A write failed in the minute `stamp`; true for the first failure since one landed.
    bool failed(double stamp);
    // A write landed; true when one had failed before it.
    bool written();

private:
    mutable platform::Mutex mutex_;
    std::optional<double> failedStamp_ GUARDED_BY(mutex_);
};

// Takes the three dictionaries, swapped for empty ones in one single write so that counts the
// extension hands over meanwhile stay for the next import, and, while statistics are on, stores
// them for the agent's login name: each blocked visit one "statsBlocked" row at its own time, the
// seconds added to "stats" and "statsStrict" under the minuteStamp of now. Entries of another shape
// than the extension writes are passed over. The rows are stored in one transaction; when it fails
// (or the file is not open), the counts are put back beside what the extension handed over since,
// as far as they fit there, for an import in a later minute, and the console says so, once for a
// series of failures. While the file's connection awaits its replacement (storage::DatabaseHandle),
// and in the minute of a failed write, nothing is taken.
void importSafariStatistics(const StatsContext& context, SafariImportState& import);

}  // namespace stillmoor::stats
