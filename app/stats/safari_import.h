#pragma once

#include <string_view>

namespace stillmoor::platform {
class UserDefaults;
}
namespace stillmoor::agent {
class AgentState;
}

// The Safari extension's counts, handed over in the app-group shared defaults, moved into
// "data-browser.db".
namespace stillmoor::stats {

// Per website or page, the times of its blocked visits (seconds since 1970, whole seconds).
inline constexpr std::string_view kSafariBlockedKey = "safariBlocked";
// Per website, seconds of use since the extension's last hand-over.
inline constexpr std::string_view kSafariStatsKey = "safariStats";
// The same under the strict rule.
inline constexpr std::string_view kSafariStatsStrictKey = "safariStatsStrict";

// Whether any of the three keys holds a non-empty dictionary.
bool safariStatisticsPending(const platform::UserDefaults& sharedDefaults);

// Takes the three dictionaries, each swapped for an empty one in a single write so that counts
// the extension hands over meanwhile stay for the next import, and, while statistics are on,
// stores them for the agent's login name: each blocked visit one "statsBlocked" row at its own
// time, the seconds added to "stats" and "statsStrict" under the minuteStamp of now. Entries of
// another shape than the extension writes are passed over; a failing statement loses its entry.
void importSafariStatistics(agent::AgentState& state);

}  // namespace stillmoor::stats
